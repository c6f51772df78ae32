// BINTAB: sine and cosine tables for the forward radix-2 real FFT, ZEMRA2.
#include "radix2/radix2_program.h"

int main() {
  return ophryx::run_radix2_program({
      .name = "BINTAB",
      .title_line = "________________Radix-2 Real FFT Table Generator____________\n",
      .routine_line = "radix-2 real FFT program, ZEMRA2.\n",
      .sine_twiddle_prompt = "  Enter the sine twiddle table filename: ",
      .cosine_coefficient_prompt = "\n\n  Enter the half cosine coeff table filename: ",
      .sine_coefficient_prompt = "  Enter the half sine coeff table filename: ",
      .scale = ophryx::CoefficientScale::half,
  });
}
