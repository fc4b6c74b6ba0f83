// What write_files knows of its temporaries besides their names.
#pragma once

#include "output/output_file.hpp"

#include <string>

namespace tessor {

// Removes from `folder` ("" for the current one) every temporary that a run
// no longer alive left there; a live run's stay. A failure to remove one is
// left alone: it changes nothing of this run's outputs.
void remove_stale_temporaries(const std::string& folder);

}  // namespace tessor
