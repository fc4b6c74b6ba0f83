// Where this build has no ISA-L header (or the system no dlopen), zlib
// compresses every piece.
#include "output/raw_deflater.hpp"

namespace tessor {

bool isal_available() {
    return false;
}

std::unique_ptr<RawDeflater> isal_deflater() {
    return nullptr;
}

}  // namespace tessor
