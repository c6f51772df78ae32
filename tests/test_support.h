#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ophryx::testing {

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

// The bytes of a file, "" when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Writes `bytes` as the whole file, creating or emptying it.
void write_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ophryx::testing
