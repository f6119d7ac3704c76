#pragma once
// A 128-bit signed integer for sums and differences of 64-bit values that must not overflow
// (money products, a forged clock minus now). The compiler's extension, named once.

namespace quib {

__extension__ typedef __int128 Int128;

}  // namespace quib
