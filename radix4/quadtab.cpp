// QUADTAB: twiddle and coefficient tables for the forward radix-4 real FFT, ZEMRA4.
#include "radix4/radix4_program.h"

int main() {
  return ophryx::run_radix4_program({
      .name = "QUADTAB",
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
  });
}
