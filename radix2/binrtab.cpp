// BINRTAB: sine and cosine tables for the inverse radix-2 real FFT, ZEMRA2R.
#include "radix2/radix2_program.h"

// There is no table code here: main hands a description of the program and the command line to
// run_radix2_program and returns its result as the exit status. The scale inverse_length goes with
// the (1/N) conversion tables that the prompts ask for. The designated initialisers must stay in
// the order in which the struct declares its members, or the call won't compile.
int main(int argc, char** argv) {
  return ophryx::run_radix2_program(
      {
          .name = "BINRTAB",
          .questions = {{
              {"POINTS", "the number of points N, a whole number (a power of two of\nat least 8 for ZEMRA2R)",
               "Enter the number of points -> "},
              {"COS", "the name of the cosine twiddle table (N/4 lines)", "\n  Enter the cosine twiddle table filename: "},
              {"SIN", "the name of the sine twiddle table (N/4 lines)",
               "  Enter the negitive sine twiddle table filename: "},
              {"CONV-COS", "the name of the (1/N) cosine conversion coefficient table",
               "\n\n  Enter the (1/N) cosine conversion coeff table filename: "},
              {"CONV-SIN", "the name of the (1/N) sine conversion coefficient table",
               "  Enter the (1/N) sine conversion coeff table filename: "},
          }},
          .title_line = "________________Radix-2 Real IFFT Table Generator____________\n",
          .routine_line = "inverse radix-2 real FFT program, ZEMRA2R.\n",
          .scale = ophryx::CoefficientScale::inverse_length,
      },
      argc, argv);
}
