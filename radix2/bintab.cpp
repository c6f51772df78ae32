// BINTAB: sine and cosine tables for the forward radix-2 real FFT, ZEMRA2.
#include "radix2/radix2_program.h"

// Hands the shared runner the texts and coefficient scale of this generator and returns the run's
// exit status. The runner unpacks the five questions by position, so swapping two of them would
// write cosines under a sine prompt.
int main(int argc, char** argv) {
  // For 1024 points the runner halves twice, 1024 to 512 to 256, which gives the N/4 lines quoted
  // in the help.
  return ophryx::run_radix2_program(
      {
          .name = "BINTAB",
          .questions = {{
              {"POINTS", "the number of points N, a whole number (a power of two of\nat least 8 for ZEMRA2)",
               "Enter the number of points -> "},
              {"COS", "the name of the cosine twiddle table (N/4 lines)", "\n  Enter the cosine twiddle table filename: "},
              {"SIN", "the name of the sine twiddle table (N/4 lines)", "  Enter the sine twiddle table filename: "},
              {"HALF-COS", "the name of the half cosine coefficient table (N/4 lines)",
               "\n\n  Enter the half cosine coeff table filename: "},
              {"HALF-SIN", "the name of the half sine coefficient table (N/4 lines)",
               "  Enter the half sine coeff table filename: "},
          }},
          .title_line = "________________Radix-2 Real FFT Table Generator____________\n",
          .routine_line = "radix-2 real FFT program, ZEMRA2.\n",
          .scale = ophryx::CoefficientScale::half,
      },
      argc, argv);
}
