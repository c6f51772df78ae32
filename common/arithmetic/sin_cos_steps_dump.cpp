// For proofs/check_transcription.py: reads one evaluation a line from
// standard input and writes its steps (sin_cos_steps.h).
//   nearest FIXED s|c          θ = FIXED * 2^-64, from the nearest point
//   angle SIGNIFICAND EXPONENT s|c   from the point below or near zero
// (the integers in hexadecimal, the exponent in decimal). For each, one line
// "NAME BITS VALUE" a step, then "result VALUE SCALE" and "end".

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/arithmetic/sin_cos_kernel.h"
#include "common/arithmetic/sin_cos_steps.h"

namespace {

void print_u128(ophryx::u128 x) {
  std::printf("%" PRIx64 "%016" PRIx64, ophryx::high_half(x), ophryx::low_half(x));
}

void print(const ophryx::SinCosSteps& steps) {
  for (int k = 0; k < steps.count; ++k) {
    std::printf("%s %d ", steps.steps[k].name, steps.steps[k].bits);
    print_u128(steps.steps[k].value);
    std::printf("\n");
  }
  std::printf("result ");
  print_u128(steps.result_value);
  std::printf(" %d\nend\n", steps.result_scale);
}

}  // namespace

int main() {
  char kind[16], function[4];
  std::uint64_t number;
  while (std::scanf("%15s %" SCNx64, kind, &number) == 2) {
    int exponent = 0;
    if (std::strcmp(kind, "angle") == 0 && std::scanf("%d", &exponent) != 1) return 2;
    if (std::scanf("%3s", function) != 1) return 2;
    const bool cosine = function[0] == 'c';
    if (std::strcmp(kind, "nearest") == 0) {
      print(ophryx::nearest_point_steps(number, cosine));
    } else {
      print(ophryx::point_below_or_near_zero_steps({number, exponent}, cosine));
    }
  }
  return 0;
}
