#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ophryx::testing {

struct ProgramRun {
  std::string output;  // the standard output, byte for byte
  std::string errors;  // the standard error output
  int status = -1;     // the exit status, or -1 if the program did not exit
};

// A fresh empty folder, removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Names of the files in the folder, sorted.
  std::vector<std::string> files() const;

 private:
  std::filesystem::path path_;
};

enum class Console { file, closed_pipe };

// Runs `program` with no arguments in `folder`, with `input` as its standard
// input (a file, so the program sees no terminal), and collects its output
// (or sends it into a pipe whose reader has gone, for `Console::closed_pipe`).
ProgramRun run_program(const std::string& program, std::string_view input, const std::filesystem::path& folder,
                       Console console = Console::file);

std::string read_file(const std::filesystem::path& file);

// The bytes of a table file holding these value fields, each given without
// its leading blanks ("1.00000000000000e+000", "-5.00000000000000e-001").
std::string table_lines(std::initializer_list<std::string_view> fields);

}  // namespace ophryx::testing
