#include "core/mapped_input.hpp"

namespace tessor {

// Windows reads every input. A file mapped there cannot be cut short while the
// view exists, but another program may still write into it, and reading is as
// fast for the sizes a console holds; the entry's final check on the file
// covers a read input the same way on every system.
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
