// QUADTAB: twiddle and coefficient tables for the forward radix-4 real FFT, ZEMRA4.
#include "radix4/radix4_program.h"

int main(int argc, char** argv) {
  return ophryx::run_radix4_program(
      {
          .name = "QUADTAB",
          .replies = "LENGTH COS SIN HALF-COS HALF-SIN",
          .questions = "Asks, in this order:\n"
                       "  LENGTH    the FFT length N: 128, 512, 2048 or 8192\n"
                       "  COS       the name of the cosine twiddle table (3N/8 lines)\n"
                       "  SIN       the name of the sine twiddle table (3N/8 lines)\n"
                       "  HALF-COS  the name of the half cosine coefficient table (N/4 lines)\n"
                       "  HALF-SIN  the name of the half sine coefficient table (N/4 lines)\n"
                       "A file name has at most 19 bytes: 19 characters of ASCII, fewer of others.\n",
          .banner = {"\n\t \t\t    QUADTAB \n", "\t Cosine and Sine Table generator for ZEMRA4 \n",
                     "\nThis program generates the cosine and sine tables for the fast\n",
                     "RFFT program ZEMRA4 on the OPHRYX.  The length of the RFFTs\n",
                     "must be (a power of four)*2 and have at least 128 points.\n"},
          .cosine_twiddle_prompt = "\n Name of Cosine table to be created: ",
          .sine_twiddle_prompt = " Name of Sine table to be created: ",
          .cosine_coefficient_prompt = "\n\n  Enter the half cosine coeff table filename: ",
          .sine_coefficient_prompt = "  Enter the half sine coeff table filename: ",
          .closing = "\n    Done!\n\n",
          .scale = ophryx::CoefficientScale::half,
      },
      argc, argv);
}
