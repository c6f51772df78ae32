// DUOSIG: a test signal of summed waves, its even-indexed samples written to
// one table file and its odd-indexed samples to another.
#include "common/dialogue/command_line.h"
#include "common/tables/table_file.h"
#include "testsignal/signal_program.h"

// Gives `run_signal_program` the name, file questions, banner and body of this program, and its
// result is the exit status. The body asks for the even file, the odd file and then the signal.
// That order must stay in step with the question list built from `kDuosigFiles` and the synthesis
// questions, by which command-line replies are counted.
int main(int argc, char** argv) {
  using namespace ophryx;
  static constexpr std::string_view kBanner[] = {
      "             _________DUOSIG_________\n",
      "Generates a floating point test data file of summed sines,\n",
      "cosines, pulses and random data. This can be used to test\n",
      "OPHRYX ZEMRA4 code and to generate Sine and Cosine arrays.\n",
      "The data is saved in two files;  one contains the even indexed\n",
      "data and the other contains the odd indexed data.\n",
      "Version 0.1, Quilla, Brantor\n",
      "_______________________________________________________________\n",
  };
  return run_signal_program({.name = "DUOSIG",
                             .files = kDuosigFiles,
                             .banner = kBanner,
                             .body =
                                 [](Run& run) {
                                   // The binding takes exactly two names, so a change in the
                                   // length of `kDuosigFiles` stops compilation here.
                                   const auto& [even_question, odd_question] = kDuosigFiles;
                                   TableFile& even = ask_signal_file(run, even_question);
                                   TableFile& odd = ask_signal_file(run, odd_question);
                                   const Signal signal = ask_for_signal(run);
                                   // Both files are written side by side, so neither is closed
                                   // until the last pair is out.
                                   run.pass([&] {
                                     write_even_and_odd_samples(even, odd, signal);
                                     close_table_file(even);
                                     close_table_file(odd);
                                   });
                                 }},
                            argc, argv);
}
