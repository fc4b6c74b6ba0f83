#include "core/mapped_input.hpp"

namespace tessor {

// Windows reads every input; mapping it there is left for later. What a view
// would meet: while it exists the file cannot be cut short (SetEndOfFile, and
// opening it to truncate, fail with ERROR_USER_MAPPED_FILE) nor replaced by a
// rename, but another program may still write into it and its new bytes show
// in the view at once, so the entry's final check would cover it as it covers
// a read input.
ByteBuffer map_input_bytes(std::FILE* file, std::size_t size, std::shared_ptr<InputChange> change) {
    static_cast<void>(file);
    static_cast<void>(size);
    static_cast<void>(change);
    return {};
}

void stop_watching_mapping(const void* region) {
    static_cast<void>(region);
}

}  // namespace tessor
