#include "common/platform/platform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace ophryx::platform {
namespace {

// A descriptor, of `file` as the table layer opens one, closed at the end
// unless closed before.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  explicit Descriptor(const std::filesystem::path& file) {
    std::string reason;
    bool created = false;
    fd_ = open_for_writing(file.string(), reason, created);
    // A failed open is recorded without ending the test; fd_ is then negative and close() skips
    // it.
    EXPECT_GE(fd_, 0) << reason;
  }
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) close_descriptor(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Claims the file of `held`, a descriptor from `second_descriptor`.
Claim claim(const Descriptor& held) {
  EXPECT_GE(held.fd(), 0);
  long holder = -1;
  std::string reason;
  return claim_file(held.fd(), holder, reason);
}

TEST(PlatformClaim, IsTakenThroughAnotherOpenAlsoAfterTheWriterIsClosed) {
  testing::TempFolder folder;
  const auto table = folder / "table";
  std::string reason;
  Descriptor writer(table);
  const Descriptor held(second_descriptor(writer.fd(), reason));
  ASSERT_EQ(claim(held), Claim::claimed);
  for (const bool writer_open : {true, false}) {
    if (!writer_open) writer.close();  // `held` keeps the claim
    const Descriptor other(table);
    EXPECT_EQ(claim(Descriptor(second_descriptor(other.fd(), reason))), Claim::taken) << "writer open: " << writer_open;
  }
}

TEST(PlatformClaim, EndsWhenTheHolderIsClosed) {
  testing::TempFolder folder;
  const auto table = folder / "table";
  std::string reason;
  {
    const Descriptor writer(table);
    const Descriptor held(second_descriptor(writer.fd(), reason));
    ASSERT_EQ(claim(held), Claim::claimed);
  }
  const Descriptor next(table);
  EXPECT_EQ(claim(Descriptor(second_descriptor(next.fd(), reason))), Claim::claimed);
}

TEST(PlatformFile, PositionIsTheCountOfBytesWritten) {
  testing::TempFolder folder;
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{3 * 65536 + 7}}) {
    const auto file = folder / ("file" + std::to_string(size));
    const std::string bytes(size, 'x');
    Descriptor out(file);
    ASSERT_EQ(file_position(out.fd()), 0);
    std::size_t written = 0;
    while (written < size) {
      std::string reason;
      const long taken = write_once(out.fd(), bytes.data() + written, size - written, reason);
      ASSERT_GT(taken, 0) << "size " << size << ": " << reason;
      written += static_cast<std::size_t>(taken);
      EXPECT_EQ(file_position(out.fd()), static_cast<std::int64_t>(written)) << "size " << size;
    }
    out.close();
    EXPECT_EQ(testing::read_file(file), bytes);
  }
}

TEST(PlatformFile, OpeningForWritingKeepsTheBytesUntilTheFileIsCut) {
  testing::TempFolder folder;
  const auto file = folder / "file";
  testing::write_file(file, "kept\r\nand cut\r\n");
  Descriptor out(file);
  EXPECT_EQ(testing::read_file(file), "kept\r\nand cut\r\n");
  std::string reason;
  ASSERT_TRUE(truncate_file(out.fd(), 6, reason)) << reason;
  EXPECT_EQ(testing::read_file(file), "kept\r\n");
}

}  // namespace
}  // namespace ophryx::platform
