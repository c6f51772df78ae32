// BINRTAB: sine and cosine tables for the inverse radix-2 real FFT, ZEMRA2R.
#include "radix2/radix2_program.h"

int main(int argc, char** argv) {
  return ophryx::run_radix2_program(
      {
          .name = "BINRTAB",
          .replies = "POINTS COS SIN CONV-COS CONV-SIN",
          .questions = "Asks, in this order:\n"
                       "  POINTS    the number of points N, a whole number (a power of two of\n"
                       "            at least 8 for ZEMRA2R)\n"
                       "  COS       the name of the cosine twiddle table (N/4 lines)\n"
                       "  SIN       the name of the sine twiddle table (N/4 lines)\n"
                       "  CONV-COS  the name of the (1/N) cosine conversion coefficient table\n"
                       "  CONV-SIN  the name of the (1/N) sine conversion coefficient table\n"
                       "A file name has at most 25 bytes: 25 characters of ASCII, fewer of others.\n",
          .title_line = "________________Radix-2 Real IFFT Table Generator____________\n",
          .routine_line = "inverse radix-2 real FFT program, ZEMRA2R.\n",
          .sine_twiddle_prompt = "  Enter the negitive sine twiddle table filename: ",
          .cosine_coefficient_prompt = "\n\n  Enter the (1/N) cosine conversion coeff table filename: ",
          .sine_coefficient_prompt = "  Enter the (1/N) sine conversion coeff table filename: ",
          .scale = ophryx::CoefficientScale::inverse_length,
      },
      argc, argv);
}
