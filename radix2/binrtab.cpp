// BINRTAB: sine and cosine tables for the inverse radix-2 real FFT, ZEMRA2R.
#include "radix2/radix2_program.h"

int main() {
  return ophryx::run_radix2_program({
      .name = "BINRTAB",
      .title_line = "________________Radix-2 Real IFFT Table Generator____________\n",
      .routine_line = "inverse radix-2 real FFT program, ZEMRA2R.\n",
      .sine_twiddle_prompt = "  Enter the negitive sine twiddle table filename: ",
      .cosine_coefficient_prompt = "\n\n  Enter the (1/N) cosine conversion coeff table filename: ",
      .sine_coefficient_prompt = "  Enter the (1/N) sine conversion coeff table filename: ",
      .scale = ophryx::CoefficientScale::inverse_length,
  });
}
