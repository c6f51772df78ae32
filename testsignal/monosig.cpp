// MONOSIG: a test signal of summed waves, written in index order to one
// table file.
#include "common/dialogue/command_line.h"
#include "common/run/program_start.h"
#include "common/tables/table_file.h"
#include "testsignal/signal_program.h"

// A single pass over the shared sample buffer follows the dialogue: the file is asked for first,
// the synthesis questions fill the buffer, and its first N entries go out in order. The file is
// closed inside the pass, ahead of the closing message.
int main(int argc, char** argv) {
  using namespace ophryx;
  static constexpr Question kFile{"FILE", "the name of the output file (N lines)",
                                  "\nEnter the output filename -------------> "};
  // The braces make a span of one question from the address of `kFile`, which is static and so
  // outlives the call.
  start_signal_program("MONOSIG", {&kFile, 1}, argc, argv,
                       {
                           "_________Test Signal Generator for Floating Point Data_________\n",
                           "Generates a floating point test data file of summed sines,\n",
                           "cosines, pulses and random data. This can be used to test\n",
                           "OPHRYX FFT code and to generate Sine and Cosine arrays.\n",
                           "Version 2.0, 18-FEB-91, Vezzik, Brantor\n",
                           "_______________________________________________________________\n",
                       });
  run_questions_and_passes([] {
    TableFile& file = ask_signal_file(kFile);
    const int points = build_signal();
    // An N of 0 or less writes no sample line.
    write_samples(file, points);
    close_table_file(file);
  });
  return finish_signal_program();
}
