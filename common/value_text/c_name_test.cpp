/*
 * Compares exact results for both folder separators, non-ASCII bytes, leading digits and
 * underscores, and keywords; "integer" shows that a name merely beginning with a keyword stays as
 * it is.
 */
#include "common/value_text/c_name.h"

#include <gtest/gtest.h>

namespace ophryx {
namespace {

TEST(CNameOfFile, IsAValidNameThatNoKeywordTakes) {
  const std::pair<const char*, const char*> cases[] = {
      {"sine.h", "sine_h"},     {"c", "c"},
      {"tables/cos 1.h", "cos_1_h"}, {"..\\win\\t-1.inc", "t_1_inc"},
      {"1.h", "table_1_h"},     {"int", "table_int"},
      {"xor", "table_xor"},     {"_Bool", "table__Bool"},
      {"caf\xc3\xa9.h", "caf___h"},  {"integer", "integer"},
  };
  for (const auto& [file, name] : cases) EXPECT_EQ(c_name_of_file(file), name) << file;
}

}  // namespace
}  // namespace ophryx
