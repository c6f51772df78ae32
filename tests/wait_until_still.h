#pragma once

#include <filesystem>

namespace ophryx::testing {

// Waits until the file exists, is not empty and has kept its size for a
// tenth of a second: the program writing it waits for something, or has
// ended. Gives up after two minutes, as long as a test lets a program run.
void wait_until_still(const std::filesystem::path& file);

}  // namespace ophryx::testing
