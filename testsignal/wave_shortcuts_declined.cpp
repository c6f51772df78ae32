// The MPFR reference build does every operation through MPFR: it has no
// integer shortcuts, and its waves take the steps.
#include <span>

#include "testsignal/wave_paths.h"

namespace ophryx {

bool add_sinusoid_by_shortcuts(Sinusoid, std::span<double>, double, double) { return false; }

bool add_random_by_shortcuts(std::span<double>, double, NoiseGenerator&) { return false; }

}  // namespace ophryx
