/*
 * Gives tests temporary folders and the files they need in them. A TempFolder makes its folder
 * when constructed and removes it when destroyed. A DeathTestFolder either owns a TempFolder or
 * takes the path it finds in an environment variable; the process that made the folder sets that
 * variable, so a child process inherits the path and works in the same place. The remaining
 * functions read, write or create single files inside such folders.
 */
#include "test_support.h"

#include <stdlib.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace ophryx::testing {

namespace {

// A folder of a random name that did not exist before: making a folder
// fails when the name is taken, so no two tests get the same one.
std::filesystem::path make_temp_folder() {
  static std::mt19937_64 names{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "ophryx-test-%016llx", static_cast<unsigned long long>(names()));
    // False means that a folder of this name is there already, so the next round tries another
    // name; other failures throw.
    if (std::filesystem::create_directory(base / name)) {
      std::filesystem::permissions(base / name, std::filesystem::perms::owner_all);
      return base / name;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

constexpr const char* kDeathTestFolder = "OPHRYX_DEATH_TEST_FOLDER";

// Null removes the variable; on Windows setting an empty value does that.
void name_death_test_folder(const char* path) {
#ifdef _WIN32
  ::_putenv_s(kDeathTestFolder, path == nullptr ? "" : path);
#else
  if (path == nullptr) {
    ::unsetenv(kDeathTestFolder);
  } else {
    ::setenv(kDeathTestFolder, path, 1);
  }
#endif
}

}  // namespace

DeathTestFolder::DeathTestFolder() {
  const char* parents = std::getenv(kDeathTestFolder);
  if (parents != nullptr && *parents != '\0') {
    path_ = parents;
  } else {
    path_ = own_.emplace().path();
    // Set only once the folder exists, since a child that finds the variable uses the path as it
    // stands.
    name_death_test_folder(path_.string().c_str());
  }
}

DeathTestFolder::~DeathTestFolder() {
  // A process that took over its parent's folder has no own_, and leaves both the variable and the
  // folder to the parent.
  if (own_) name_death_test_folder(nullptr);
}

TempFolder::TempFolder() : path_(make_temp_folder()) {}

TempFolder::~TempFolder() {
  // Passing an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool make_fifo(const std::filesystem::path& file) {
#ifdef _WIN32
  static_cast<void>(file);
  return false;
#else
  return ::mkfifo(file.c_str(), 0600) == 0;
#endif
}

bool make_socket(const std::filesystem::path& file) {
#ifdef _WIN32
  static_cast<void>(file);
  return false;
#else
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs a zero byte after it, so one that would fill sun_path exactly is refused too.
  if (file.native().size() >= sizeof address.sun_path) return false;
  std::copy(file.native().begin(), file.native().end(), address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);  // the socket file stays, with nothing listening on it
  return bound;
#endif
}

}  // namespace ophryx::testing
