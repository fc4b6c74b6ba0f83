/*
 * Accepts two different console sprite sides, and just with the smaller given as `small`.
 */
#include "metasprite/frame.hpp"

namespace tessor {

bool is_console_size_pair(SpriteSizes sizes) {
    const auto side = [](std::int32_t n) { return n == 8 || n == 16 || n == 32 || n == 64; };
    return side(sizes.small) && side(sizes.large) && sizes.small < sizes.large;
}

}  // namespace tessor
