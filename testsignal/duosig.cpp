// DUOSIG: a test signal of summed waves, its even-indexed samples written to
// one table file and its odd-indexed samples to another.
#include "common/dialogue/command_line.h"
#include "common/run/program_start.h"
#include "common/tables/table_file.h"
#include "testsignal/signal_program.h"

// The file questions come before the synthesis dialogue, so both tables exist by the time the
// signal is built in the shared sample buffer. The output pass then takes that buffer two entries
// at a time, and both files are closed before the closing message. The same `kFiles` table feeds
// the command line and the dialogue, which keeps their order of replies alike.
int main(int argc, char** argv) {
  using namespace ophryx;
  static constexpr Question kFiles[] = {
      {"EVEN-FILE", "the name of the file of the even-indexed samples", "\nEnter the output filename for even samples: "},
      {"ODD-FILE", "the name of the file of the odd-indexed samples", "\nEnter the output filename for odd samples:  "},
  };
  start_signal_program("DUOSIG", kFiles, argc, argv,
                       {
                           "             _________DUOSIG_________\n",
                           "Generates a floating point test data file of summed sines,\n",
                           "cosines, pulses and random data. This can be used to test\n",
                           "OPHRYX ZEMRA4 code and to generate Sine and Cosine arrays.\n",
                           "The data is saved in two files;  one contains the even indexed\n",
                           "data and the other contains the odd indexed data.\n",
                           "Version 0.1, Quilla, Brantor\n",
                           "_______________________________________________________________\n",
                       });
  run_questions_and_passes([] {
    const auto& [even_question, odd_question] = kFiles;
    TableFile& even = ask_signal_file(even_question);
    TableFile& odd = ask_signal_file(odd_question);
    const int points = build_signal();
    // For N = 5 each file gets three lines: entries 0, 2 and 4 in one, 1, 3 and 5 in the other.
    write_even_and_odd_samples(even, odd, points);
    close_table_file(even);
    close_table_file(odd);
  });
  return finish_signal_program();
}
