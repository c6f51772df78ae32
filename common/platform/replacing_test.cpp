#include "common/platform/replacing.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace ophryx::platform {
namespace {

namespace fs = std::filesystem;

const std::string kNotTheFileSeen = "it no longer holds the file that the run started with";
const std::string kMadeSince = "a file of that name has been made since the run started";
const std::string kMark = "a test's claim\n";

// Holds `name` and writes `bytes` to its new file, named and ready for the
// commit, as the table layer does.
void write_aside(const fs::path& name, HeldName& held, const std::string& bytes) {
  std::string reason;
  ASSERT_EQ(hold_name(name.string(), held, reason), Holding::held) << reason;
  bool retry = false;
  int fd = make_new_file(held, "", retry, reason);
  for (unsigned attempt = 0; fd < 0 && retry && attempt <= 100; ++attempt) {
    fd = make_new_file(held, temporary_beside(held, attempt), retry, reason);
  }
  ASSERT_GE(fd, 0) << reason;
  ASSERT_TRUE(write_all(fd, bytes, reason)) << reason;
  ASSERT_TRUE(name_new_file(held, reason)) << reason;
}

TEST(Replacing, ACommitReplacesTheFileAndLeavesNothingBeside) {
  testing::TempFolder folder;
  testing::write_file(folder / "t", "old");
  HeldName held;
  write_aside(folder / "t", held, "new");
  EXPECT_EQ(testing::read_file(folder / "t"), "old");  // nothing changes before the commit
  EXPECT_EQ(why_not_in_place(held), "");
  std::string reason;
  ASSERT_TRUE(put_new_file_in_place(held, reason)) << reason;
  EXPECT_EQ(testing::read_file(folder / "t"), "new");
  drop_old_file(held);
  EXPECT_EQ(folder.files(), std::vector<std::string>{"t"});
}

TEST(Replacing, ACommitTakenBackGivesTheNameItsOldFile) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over a file" : "over no file");
    testing::TempFolder folder;
    if (existed) testing::write_file(folder / "t", "old");
    HeldName held;
    write_aside(folder / "t", held, "new");
    std::string reason;
    ASSERT_TRUE(put_new_file_in_place(held, reason)) << reason;
    ASSERT_TRUE(held.undoable);
    ASSERT_TRUE(take_back(held));
    give_up(held);
    if (existed) {
      EXPECT_EQ(folder.files(), std::vector<std::string>{"t"});
      EXPECT_EQ(testing::read_file(folder / "t"), "old");
    } else {
      EXPECT_EQ(folder.files(), std::vector<std::string>{});
    }
  }
}

TEST(Replacing, ANameChangedSinceItWasHeldIsNotTaken) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over a file" : "over no file");
    testing::TempFolder folder;
    if (existed) testing::write_file(folder / "t", "old");
    HeldName held;
    write_aside(folder / "t", held, "new");
    if (existed) fs::rename(folder / "t", folder / "moved");
    testing::write_file(folder / "t", "another");
    const std::string expected = existed ? kNotTheFileSeen : kMadeSince;
    EXPECT_EQ(why_not_in_place(held), expected);
    std::string reason;
    EXPECT_FALSE(put_new_file_in_place(held, reason));
    EXPECT_EQ(reason, expected);
    give_up(held);
    EXPECT_EQ(testing::read_file(folder / "t"), "another");
    EXPECT_EQ(folder.files(), existed ? (std::vector<std::string>{"moved", "t"}) : std::vector<std::string>{"t"});
  }
}

// Another spelling of a claimed name finds the claim taken, with the same
// identity; the name is free again once let go.
TEST(Replacing, AClaimHoldsTheNameHoweverItIsSpelt) {
  testing::TempFolder folder;
  std::string reason;
  NameClaim first;
  ASSERT_EQ(claim_name((folder / "t").string(), kMark, first, reason), Claim::claimed);
  std::vector<std::string> spellings = {(folder / "." / "t").string()};
  if (testing::kWindows) spellings.push_back((folder / "T").string());
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    NameClaim second;
    EXPECT_EQ(claim_name(spelling, kMark, second, reason), Claim::taken);
    EXPECT_EQ(second.identity, first.identity);
    if (!testing::kWindows) {
      EXPECT_EQ(second.found_mark, kMark);  // the lock file's; a mutex holds none
    }
  }
  NameClaim other;
  ASSERT_EQ(claim_name((folder / "u").string(), kMark, other, reason), Claim::claimed);
  EXPECT_NE(other.identity, first.identity);
  release_name(other);
  release_name(first);
  NameClaim again;
  EXPECT_EQ(claim_name((folder / "t").string(), kMark, again, reason), Claim::claimed);
  release_name(again);
  EXPECT_EQ(folder.files(), std::vector<std::string>{});
}

// What a run that was killed left beside a name goes once the name is
// claimed again (on POSIX systems its claim's lock file tells of it; on
// Windows the run that made it no longer runs).
TEST(Replacing, WhatAKilledRunLeftIsRemovedByTheNextClaim) {
  testing::TempFolder folder;
  const std::string leftover = ".t.new-4000000000";
  testing::write_file(folder / leftover, "half a table");
  testing::write_file(folder / ".t.new-x", "someone's own");
  if (!testing::kWindows) testing::write_file(folder / ".t.lock", "");
  std::string reason;
  NameClaim claim;
  ASSERT_EQ(claim_name((folder / "t").string(), kMark, claim, reason), Claim::claimed);
  EXPECT_TRUE(claim.stale_found);
  remove_leftovers(claim, (folder / "t").string());
  release_name(claim);
  EXPECT_EQ(folder.files(), std::vector<std::string>{".t.new-x"});
}

#ifdef _WIN32
// The access control list of `file` in the security descriptor language,
// "" when it cannot be read.
std::wstring access_control_list_of(const fs::path& file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(file.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  LPWSTR text = nullptr;
  std::wstring list;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
    list = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return list;
}

// An old file with an access control list of its own (inheritance off,
// everyone may read it, its user may do anything): the table has it too.
TEST(Replacing, ATableKeepsTheAccessControlListOfTheFileItReplaces) {
  testing::TempFolder folder;
  testing::write_file(folder / "t", "old");
  const std::wstring own = L"D:P(A;;FR;;;WD)(A;;FA;;;OW)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(own.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  const bool set = ::SetFileSecurityW((folder / "t").wstring().c_str(), DACL_SECURITY_INFORMATION, descriptor);
  ::LocalFree(descriptor);
  const std::wstring before = access_control_list_of(folder / "t");
  if (!set || before.empty() || before.find(L"D:P") != 0) GTEST_SKIP() << "no access control list can be set here";
  HeldName held;
  write_aside(folder / "t", held, "new");
  std::string reason;
  ASSERT_TRUE(put_new_file_in_place(held, reason)) << reason;
  drop_old_file(held);
  EXPECT_EQ(testing::read_file(folder / "t"), "new");
  EXPECT_TRUE(held.not_kept.empty()) << held.not_kept.front();
  EXPECT_TRUE(access_control_list_of(folder / "t") == before);
}
#endif

}  // namespace
}  // namespace ophryx::platform
