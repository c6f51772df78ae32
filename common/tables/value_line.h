#pragma once

#include <algorithm>

#include "common/value_text/value_field.h"

namespace ophryx {

// The encoding of a table's line: the kLineSize bytes of the value field of
// `value` and CR LF, laid out at `line`. Inline: the passes make one for
// every line.
inline void put_value_line(char* line, double value) {
  const ValueField field = format_value(value);
  line = std::copy(field.begin(), field.end(), line);
  line[0] = '\r';
  line[1] = '\n';
}

}  // namespace ophryx
