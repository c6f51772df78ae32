#pragma once

#include <cstdint>

namespace ophryx {

// Stores the bit-reversed index list of `count` entries into bitrev[0] to
// bitrev[count - 1] (nothing for a count of zero or less). For a power of two
// entry i is i with its log2(count) low bits reversed; for other counts the
// same counting still ends after `count` entries but repeats indices
// (3 gives 0, 1, 0). Every counter is a 16-bit signed integer and every
// halving truncates toward zero, as in the tables the DSP routines expect.
void fill_bitrev(std::int16_t count, std::int16_t* bitrev);

}  // namespace ophryx
