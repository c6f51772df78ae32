#include "common/platform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "test_support.h"

namespace ophryx::platform {
namespace {

// A descriptor of `file` as the table layer opens one, closed at the end.
class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& file) {
    std::string reason;
    fd_ = open_for_writing(file.string(), reason);
    EXPECT_GE(fd_, 0) << reason;
  }
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) close_file(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Claims the file open as `writer` through a descriptor held from it.
Claim claim_through_held(OpenFile& writer, OpenFile& held) {
  held.close();
  long holder = -1;
  return claim_file(hold_and_keep(writer, held), holder);
}

TEST(PlatformClaim, IsTakenThroughAnotherOpenUntilEveryDescriptorOfTheHolderIsClosed) {
  testing::TempFolder folder;
  const auto table = folder / "table";
  auto writer = std::make_unique<OpenFile>(table);
  const int held = hold_file(writer->fd());
  ASSERT_GE(held, 0);
  long holder = -1;
  ASSERT_EQ(claim_file(held, holder), Claim::claimed);

  // Closing the descriptor that wrote the table leaves the claim with `held`.
  for (bool writer_open : {true, false}) {
    if (!writer_open) writer.reset();
    OpenFile other(table);
    const int other_held = hold_file(other.fd());
    ASSERT_GE(other_held, 0);
    EXPECT_EQ(claim_file(other_held, holder), Claim::taken) << "writer open: " << writer_open;
    close_file(other_held);
  }

  close_file(held);
  OpenFile next(table);
  const int next_held = hold_file(next.fd());
  EXPECT_EQ(claim_file(next_held, holder), Claim::claimed);
  close_file(next_held);
}

}  // namespace
}  // namespace ophryx::platform
