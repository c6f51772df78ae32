// QUADRTAB: twiddle and coefficient tables for the inverse radix-4 real FFT, ZEMRA4R.
#include "radix4/radix4_program.h"

// Hands the shared radix-4 runner this generator's texts and the inverse-length coefficient scale,
// then returns the run's exit status. The runner asks for the length first and takes these four
// questions by position, cosine before sine and twiddles before coefficients, so their order must
// not change.
int main(int argc, char** argv) {
  // With N = 128 the half length is 64, and 64 / 4 = 16 indices give three values each, so a
  // twiddle table has 48 lines, the 3N/8 of the help.
  return ophryx::run_radix4_program(
      {
          .name = "QUADRTAB",
          .table_questions = {{
              {"COS", "the name of the cosine twiddle table (3N/8 lines)",
               "\n Name of Cosine Twiddle Factor table to be created: "},
              {"SIN", "the name of the sine twiddle table (3N/8 lines)",
               " Name of Sine Twiddle Factor table to be created: "},
              {"CONV-COS", "the name of the (1/N) cosine conversion coefficient table",
               "\n\n  Enter the (1/N)*cosine Conversion Coeff table filename: "},
              {"CONV-SIN", "the name of the (1/N) sine conversion coefficient table",
               "  Enter the (1/N)*sine Conversion Coeff table filename: "},
          }},
          .banner = {"\n\t \t\t    QUADRTAB \n", "\t Cosine and Sine Table generator for ZEMRA4R \n",
                     "\nThis program generates the cosine and sine tables for the inverse\n",
                     "RFFT routine ZEMRA4R on the OPHRYX.  The length of the IRFFTs\n",
                     "can be twice any power of four and must be equal or greater than 128.\n",
                     "Note that the twiddle factor tables are identical to the ones used by\n", "ZEMRA4.  \n"},
          .closing = "\n\n    Done!\n\n",
          .scale = ophryx::CoefficientScale::inverse_length,
      },
      argc, argv);
}
