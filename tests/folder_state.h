// What a folder holds, to tell after a run whether each name is as it was
// before, and old tables to plant there first.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ophryx::testing {

// A file's bytes and time. A symbolic link is its target and its own time;
// a folder is only there (a lock made and removed in it changes its time);
// a FIFO is not read.
struct FileState {
  std::string bytes;
  std::filesystem::file_time_type time;
  bool operator==(const FileState&) const = default;
};
using FolderState = std::map<std::string, FileState>;

inline FileState state_of_file(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  const fs::file_status status = fs::symlink_status(file);
  if (fs::is_directory(status)) return {"(a folder)", {}};
#ifndef _WIN32
  if (fs::is_symlink(status)) {
    struct stat link {};
    ::lstat(file.c_str(), &link);
    const auto since_epoch = std::chrono::seconds(link.st_mtim.tv_sec) + std::chrono::nanoseconds(link.st_mtim.tv_nsec);
    const auto time = fs::file_time_type::clock::from_sys(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch)));
    return {"(a link to " + fs::read_symlink(file).string() + ")", time};
  }
#endif
  return {fs::is_regular_file(status) ? read_file(file) : "", fs::last_write_time(file)};
}

// Every name of the folder.
inline FolderState state_of(const std::filesystem::path& folder) {
  FolderState state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    state[entry.path().filename().string()] = state_of_file(entry.path());
  }
  return state;
}
inline FolderState state_of(const TempFolder& folder) { return state_of(folder.path()); }

// Old tables under `names`, a day old, so that a name written again shows.
inline void plant_old_tables(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    write_file(folder / name, "an old table of " + name + "\r\n");
    std::filesystem::last_write_time(folder / name,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  }
}
inline void plant_old_tables(const TempFolder& folder, const std::vector<std::string>& names) {
  plant_old_tables(folder.path(), names);
}

inline RunOptions with_arguments(std::vector<std::string> arguments, RunOptions options = {}) {
  options.arguments = std::move(arguments);
  return options;
}

// The tables that the same replies give piped in, in the dialogue's way
// (with the options' arguments, such as a --format).
inline FolderState reference_tables(const std::string& program, const std::string& replies,
                                    const RunOptions& options = {}) {
  TempFolder folder;
  EXPECT_EQ(run_program(program, replies, folder.path(), options).status, 0);
  return state_of(folder);
}

}  // namespace ophryx::testing
