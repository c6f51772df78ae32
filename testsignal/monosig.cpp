// MONOSIG: a test signal of summed waves, written in index order to one
// table file.
#include "common/dialogue/command_line.h"
#include "common/tables/table_file.h"
#include "testsignal/signal_program.h"

// Supplies the one-file variant of the signal run: the body creates the file, has the waves summed
// into the shared sample buffer, then writes and closes the file in one pass.
int main(int argc, char** argv) {
  using namespace ophryx;
  static constexpr std::string_view kBanner[] = {
      "_________Test Signal Generator for Floating Point Data_________\n",
      "Generates a floating point test data file of summed sines,\n",
      "cosines, pulses and random data. This can be used to test\n",
      "OPHRYX FFT code and to generate Sine and Cosine arrays.\n",
      "Version 2.0, 18-FEB-91, Vezzik, Brantor\n",
      "_______________________________________________________________\n",
  };
  // `kMonosigFile` is a single question and not an array, so its address and a length of 1 form
  // the span.
  return run_signal_program({.name = "MONOSIG",
                             .files = {&kMonosigFile, 1},
                             .banner = kBanner,
                             .body =
                                 [](Run& run) {
                                   TableFile& file = ask_signal_file(run, kMonosigFile);
                                   const Signal signal = ask_for_signal(run);
                                   // `signal` carries only N and the formula; the values are read
                                   // from the shared buffer, so nothing may refill it before this
                                   // pass.
                                   run.pass([&] {
                                     write_samples(file, signal);
                                     close_table_file(file);
                                   });
                                 }},
                            argc, argv);
}
