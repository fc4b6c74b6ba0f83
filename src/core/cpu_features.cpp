#include "core/cpu_features.hpp"

namespace tessor {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The builtin expands to a comparison of its own.
// NOLINTBEGIN(readability-implicit-bool-conversion)
bool cpu_has_ssse3() {
    return __builtin_cpu_supports("ssse3") > 0;
}
bool cpu_has_avx2() {
    return __builtin_cpu_supports("avx2") > 0;
}
// NOLINTEND(readability-implicit-bool-conversion)
#else
bool cpu_has_ssse3() {
    return false;
}
bool cpu_has_avx2() {
    return false;
}
#endif

}  // namespace tessor
