#include "common/console/console.h"

#include <gtest/gtest.h>

namespace ophryx {
namespace {

TEST(Render, SendsEveryLineFeedAsCarriageReturnLineFeed) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"\n Name of Cosine table to be created: ", "\r\n Name of Cosine table to be created: "},
      {"\n    Done!\n\n", "\r\n    Done!\r\n\r\n"},
      {"3 : x\r", "3 : x\r"},  // a lone CR stays alone
      {"\t\x1b", "\t\x1b"},
      {"100%", "100%"},  // a percent sign without a field is plain text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(render(c.text), c.expected);
  }
}

TEST(Render, ReplacesFieldsInOrder) {
  EXPECT_EQ(render("%c%c%c%c", {27, 91, 50, 74}), "\x1b[2J");
  EXPECT_EQ(render("Wave #%d Enter frequency bin (0 to %d) -> ", {3, -1}),
            "Wave #3 Enter frequency bin (0 to -1) -> ");
  EXPECT_EQ(render("%d : %22.14e : %22.14e\r", {12, 0.5, -2.0}),
            "12 :  5.00000000000000e-001 : -2.00000000000000e+000\r");
}

TEST(Render, TextFieldsAreNotReadForFields) {
  // A "%d" in a text field is shown as typed, not read as a field.
  EXPECT_EQ(render("Cannot create %s: %s.\n", {std::string_view("a%db"), std::string_view("x")}),
            "Cannot create a%db: x.\r\n");
}

// Each class of byte at its edges: the two that a backslash precedes, the
// printable ones kept, every other byte as three octal digits.
TEST(Escaped, ShowsEachByteAsAMessageCanHoldIt) {
  struct Case {
    std::string text;
    std::string shown;
  } const cases[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {std::string(1, '\0'), "\\000"},
      {"\x1f", "\\037"},
      {" ", " "},
      {"~", "~"},
      {"\x7f", "\\177"},
      {"\x80", "\\200"},
      {"\xff", "\\377"},
      {"\r\n\x1b", "\\015\\012\\033"},
      {"a b.tab", "a b.tab"},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.text), c.shown) << c.shown;
  EXPECT_EQ(quoted("x\"y"), "\"x\\\"y\"");
}

}  // namespace
}  // namespace ophryx
