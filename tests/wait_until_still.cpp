/*
 * Polls a file's size and returns in the same way whether it settled or the deadline passed.
 */
#include "wait_until_still.h"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

namespace ophryx::testing {

void wait_until_still(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::uintmax_t size = 0;
  for (int still = 0; still < 5 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::error_code error;
    const std::uintmax_t now = std::filesystem::file_size(file, error);
    // An error, an empty file or a changed size restarts the count: 24, 24, 48 gives 0, 1, 0.
    still = !error && now > 0 && now == size ? still + 1 : 0;
    if (!error) size = now;
  }
}

}  // namespace ophryx::testing
