// What the processor the program runs on offers beyond what the build
// assumes, for the kernels compiled for more (through the target attribute)
// and chosen at run time. SSE2 needs no asking: an x86-64 build assumes it.
#pragma once

namespace tessor {

#if defined(__SSE2__)
inline constexpr bool sse2_built = true;
#else
inline constexpr bool sse2_built = false;
#endif

// False wherever the question has no meaning (not x86, another compiler).
bool cpu_has_ssse3();
bool cpu_has_avx2();

}  // namespace tessor
