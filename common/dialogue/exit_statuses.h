#pragma once

#include <string_view>

namespace ophryx {

// The exit statuses of every program, as --help tells them; the README's
// table and the manual pages list the same, in this order (a test holds
// them to it).
struct ExitStatusMeaning {
  std::string_view statuses;  // "129, 131, 132"
  std::string_view meaning;
};

inline constexpr ExitStatusMeaning kExitStatuses[] = {
    {"0", "done (with --check: every file matches or is within the tolerance)"},
    {"1",
     "a reply that cannot be used, too few replies, a file that cannot be written, a value that the format "
     "cannot hold, or with --check a file that differs"},
    {"2", "an unknown option, format, tolerance or placement, or too many arguments"},
    {"129, 131, 132", "a floating-point error stop"},
};

}  // namespace ophryx
