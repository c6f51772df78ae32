#include "common/dialogue/exit_statuses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace ophryx {
namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> told_by_help() {
  std::vector<std::string> statuses;
  for (const ExitStatusMeaning& status : kExitStatuses) statuses.emplace_back(status.statuses);
  return statuses;
}

// The first cells of the table under the README's heading "## Exit statuses".
std::vector<std::string> told_by_readme() {
  const std::vector<std::string> lines = lines_of(SOURCE_DIR "/README.md");
  std::vector<std::string> statuses;
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "## Exit statuses") ++at;
  for (at += 4; at < lines.size() && lines[at].starts_with("| "); ++at) {  // past the heading, a blank and the header
    statuses.push_back(lines[at].substr(2, lines[at].find(" |", 2) - 2));
  }
  return statuses;
}

// The tags of the manual pages' list: each the line after a ".TP".
std::vector<std::string> told_by_manual_pages() {
  const std::vector<std::string> lines = lines_of(SOURCE_DIR "/man/shared/exit-status.roff");
  std::vector<std::string> statuses;
  for (std::size_t at = 0; at + 1 < lines.size(); ++at) {
    if (lines[at] == ".TP") statuses.push_back(lines[at + 1]);
  }
  return statuses;
}

TEST(ExitStatuses, TheReadmeAndTheManualPagesListTheStatusesThatTheHelpTells) {
  std::vector<std::string> readme = told_by_readme();
  ASSERT_FALSE(readme.empty());
  EXPECT_EQ(readme.back(), "killed by a stop signal");  // no status of the program's own
  readme.pop_back();
  EXPECT_EQ(readme, told_by_help());
  EXPECT_EQ(told_by_manual_pages(), told_by_help());
}

}  // namespace
}  // namespace ophryx
