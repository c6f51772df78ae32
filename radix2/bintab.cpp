// BINTAB: sine and cosine tables for the forward radix-2 real FFT, ZEMRA2.
#include "radix2/radix2_program.h"

int main(int argc, char** argv) {
  return ophryx::run_radix2_program(
      {
          .name = "BINTAB",
          .replies = "POINTS COS SIN HALF-COS HALF-SIN",
          .questions = "Asks, in this order:\n"
                       "  POINTS    the number of points N, a whole number (a power of two of\n"
                       "            at least 8 for ZEMRA2)\n"
                       "  COS       the name of the cosine twiddle table (N/4 lines)\n"
                       "  SIN       the name of the sine twiddle table (N/4 lines)\n"
                       "  HALF-COS  the name of the half cosine coefficient table (N/4 lines)\n"
                       "  HALF-SIN  the name of the half sine coefficient table (N/4 lines)\n"
                       "A file name has at most 25 bytes: 25 characters of ASCII, fewer of others.\n",
          .title_line = "________________Radix-2 Real FFT Table Generator____________\n",
          .routine_line = "radix-2 real FFT program, ZEMRA2.\n",
          .sine_twiddle_prompt = "  Enter the sine twiddle table filename: ",
          .cosine_coefficient_prompt = "\n\n  Enter the half cosine coeff table filename: ",
          .sine_coefficient_prompt = "  Enter the half sine coeff table filename: ",
          .scale = ophryx::CoefficientScale::half,
      },
      argc, argv);
}
