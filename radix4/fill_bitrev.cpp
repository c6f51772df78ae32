#include "radix4/fill_bitrev.h"

namespace ophryx {

void fill_bitrev(std::int16_t count, std::int16_t* bitrev) {
  std::int16_t j = 1;
  for (std::int16_t i = 1; i <= count; ++i) {
    bitrev[i - 1] = static_cast<std::int16_t>(j - 1);
    std::int16_t k = static_cast<std::int16_t>(count / 2);
    // k < j is tested before k == 0: after the last entry j is 1 and k
    // reaches 0, and only the second test ends the loop there.
    while (k < j && k != 0) {
      j = static_cast<std::int16_t>(j - k);
      k = static_cast<std::int16_t>(k / 2);
    }
    j = static_cast<std::int16_t>(j + k);
  }
}

}  // namespace ophryx
