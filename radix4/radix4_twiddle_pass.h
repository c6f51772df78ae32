#pragma once

#include <cstdint>
#include <memory>

#include "common/tables/table_file.h"

namespace ophryx {

// Gives `entries` zero-filled 16-bit entries, or nullptr when they cannot be
// had. Never throws.
using BitrevAllocation = std::unique_ptr<std::int16_t[]> (*)(std::int16_t entries);

// The system's allocation: nullptr for a negative number of entries or when
// memory is exhausted; a valid (empty) block for zero entries.
std::unique_ptr<std::int16_t[]> allocate_bitrev(std::int16_t entries);

// The twiddle tables of the radix-4 real FFT for the half length `half`.
// Allocates the bitrev array of `half` entries (kept until the program ends),
// shows the "Thinking" message, then writes for each of the half / 4
// bit-reversed indices r the cosines to `cosines` and the sines to `sines`
// of r×θ, r×3θ and r×2θ, with θ = 2π / half; then closes `cosines`, then
// `sines`. When the allocation fails it shows why and stops the run with
// status 1; a half length of 0 ends in the divide-by-zero stop.
void radix4_twiddle_pass(std::int16_t half, double pi, TableFile& cosines, TableFile& sines,
                         BitrevAllocation allocate = allocate_bitrev);

}  // namespace ophryx
