// QUADTAB: twiddle and coefficient tables for the forward radix-4 real FFT, ZEMRA4.
#include "radix4/radix4_program.h"

// Starts the shared radix-4 run with this generator's prompts, banner and half coefficient scale,
// and passes its exit status on. The runner adds the length question itself, so only the four
// table questions belong here, in the order it unpacks them.
int main(int argc, char** argv) {
  // The argument and the array behind its banner are temporaries that live until the call returns,
  // so the runner may read them but not keep them.
  return ophryx::run_radix4_program(
      {
          .name = "QUADTAB",
          .table_questions = {{
              {"COS", "the name of the cosine twiddle table (3N/8 lines)", "\n Name of Cosine table to be created: "},
              {"SIN", "the name of the sine twiddle table (3N/8 lines)", " Name of Sine table to be created: "},
              {"HALF-COS", "the name of the half cosine coefficient table (N/4 lines)",
               "\n\n  Enter the half cosine coeff table filename: "},
              {"HALF-SIN", "the name of the half sine coefficient table (N/4 lines)",
               "  Enter the half sine coeff table filename: "},
          }},
          .banner = {"\n\t \t\t    QUADTAB \n", "\t Cosine and Sine Table generator for ZEMRA4 \n",
                     "\nThis program generates the cosine and sine tables for the fast\n",
                     "RFFT program ZEMRA4 on the OPHRYX.  The length of the RFFTs\n",
                     "must be (a power of four)*2 and have at least 128 points.\n"},
          .closing = "\n    Done!\n\n",
          .scale = ophryx::CoefficientScale::half,
      },
      argc, argv);
}
