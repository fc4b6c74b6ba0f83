// A rewrite that keeps the file's size and began before the file was first
// looked at leaves no trace in the file's size or times: the write time moved
// before the run began, and the bytes went on changing under it. Where the
// system can tell a reader that another program opens the file for writing or
// truncates it (a read lease on Linux), the run asks to be told.
#pragma once

#include "core/input_change.hpp"

#include <cstdio>
#include <memory>

namespace tessor {

// Holds the lease until it goes. Opaque: what it holds is the system's.
struct WriteLease;
struct WriteLeaseRelease {
    void operator()(WriteLease* lease) const;
};
using WriteLeaseHandle = std::unique_ptr<WriteLease, WriteLeaseRelease>;

struct LeaseResult {
    WriteLeaseHandle lease;  // null where none could be had
    // No lease, because some program has the file open for writing already:
    // an editor that keeps it open may change nothing, so the bytes read are
    // compared with the file's at the end instead.
    bool writer_open = false;
};

// Takes a lease on the open `file` that records in `change` any later opening
// of the file for writing or truncating it. A null handle, and nothing
// watched, where leases cannot be had (a writer has the file open, another
// owner's file, a file system or a system without them); the file's times are
// all there is to go by then, and the bytes themselves where a writer has it.
LeaseResult lease_against_writers(std::FILE* file, std::shared_ptr<InputChange> change);

// Gives the lease up before the handle goes (again: nothing), once the run
// needs to know no more: a writer would wait on a program that is stopped (a
// shell's Ctrl-Z) until the system breaks the lease itself, 45 s by default.
void end_lease(WriteLease& lease);

}  // namespace tessor
