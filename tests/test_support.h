#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether the tests are built with the sanitizers, whose runtime needs
// address space and descriptors of its own.
#if defined(__SANITIZE_ADDRESS__)
#define BUILT_WITH_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BUILT_WITH_SANITIZERS 1
#endif
#endif

// Skips the rest of a test on Windows, which lacks what it needs: `missing`
// says what, as in SKIP_ON_WINDOWS("no FIFOs").
#ifdef _WIN32
#define SKIP_ON_WINDOWS(missing) GTEST_SKIP() << "Windows has " << (missing)
#else
#define SKIP_ON_WINDOWS(missing) static_cast<void>(0)
#endif

namespace ophryx::testing {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The name of the null device.
inline constexpr const char* kNullDevice = kWindows ? "NUL" : "/dev/null";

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

// A temporary folder that the child of a death test shares with its
// parent. Where the child runs the test body again in a new process
// (Windows), it finds the parent's folder named in its environment.
class DeathTestFolder {
 public:
  DeathTestFolder();
  ~DeathTestFolder();
  DeathTestFolder(const DeathTestFolder&) = delete;
  DeathTestFolder& operator=(const DeathTestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::optional<TempFolder> own_;  // the parent's, removed at its end
  std::filesystem::path path_;
};

// The bytes of a file, "" when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Writes `bytes` as the whole file, creating or emptying it.
void write_file(const std::filesystem::path& file, std::string_view bytes);

// Makes a FIFO (a named pipe of POSIX systems); false when it cannot, as
// always on Windows.
bool make_fifo(const std::filesystem::path& file);

// Makes a Unix socket bound to `file`, left without a listener; false when
// it cannot, as always on Windows.
bool make_socket(const std::filesystem::path& file);

}  // namespace ophryx::testing
