// A large input is mapped rather than read, and the later stages read its rows
// where they lie. A mapping shows the file as it is now, not as it was: when
// another program cuts the file short (an editor saving, a build step copying
// over it), the pages past its new end are gone, and touching one would stop
// the program with a bus error. While a mapping is watched, such a page reads
// as zeros instead and an InputChange records that the bytes are no longer
// the file's, so the entry can refuse the run's result rather than crash.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/input_change.hpp"

#include <cstddef>
#include <cstdio>
#include <memory>

namespace tessor {

// The first `size` bytes of an open regular file of exactly that size, mapped
// read-only and watched until the buffer is released, pages lost then being
// recorded in `change`. An empty buffer with a null `data` when the file cannot
// be mapped (or the system maps no files for this program); the caller then
// reads it instead.
ByteBuffer map_input_bytes(std::FILE* file, std::size_t size, std::shared_ptr<InputChange> change);

// Called by the buffer's release just before the mapping at `region` goes:
// from then on a fault there is no lost page of the input.
void stop_watching_mapping(const void* region);

}  // namespace tessor
