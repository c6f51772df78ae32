#include "common/replies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ophryx {
namespace {

// What a read gives, and the byte the next read starts with ("" at the end).
struct Reading {
  std::string value;  // the reply as text, "nothing" when the read gave nothing
  std::string next;
};

std::string next_byte(ReplyStream& stream) {
  const int byte = stream.get();
  return byte < 0 ? "" : std::string(1, static_cast<char>(byte));
}

Reading integer_reading(const std::string& input) {
  ReplyStream stream(input);
  const Reply<std::int16_t> reply = ReplyReader(stream).read_integer();
  return {reply.value ? std::to_string(*reply.value) : "nothing", next_byte(stream)};
}

TEST(ReadInteger, WrapsToSixteenBitsAndLeavesTheEndingByte) {
  struct Case {
    std::string input;
    Reading expected;
  } cases[] = {
      {"16\n", {"16", "\n"}},
      {"+12 ", {"12", " "}},
      {"  \n\t\r\n -7\n", {"-7", "\n"}},  // white space skipped across line ends
      {"70000\n", {"4464", "\n"}},
      {"40000\n", {"-25536", "\n"}},
      {"65536\n", {"0", "\n"}},
      {"-32769\n", {"32767", "\n"}},
      {"4294967312\n", {"16", "\n"}},  // 2^32 + 16: the 32-bit total wraps as well
      {"12abc", {"12", "a"}},
      {"abc", {"nothing", "a"}},
      {"-x", {"nothing", "x"}},  // the sign is used up, the failing byte stays
      {"+-5", {"nothing", "-"}},
      {"", {"nothing", ""}},
      {" \n \n", {"nothing", ""}},
      {"5\x1a" "7", {"5", ""}},  // Ctrl-Z ends the input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const Reading got = integer_reading(c.input);
    EXPECT_EQ(got.value, c.expected.value);
    EXPECT_EQ(got.next, c.expected.next);
  }
}

TEST(ReadInteger, TellsEndOfInputFromAReplyWithoutDigits) {
  ReplyStream stream("  x");
  ReplyReader reader(stream);
  EXPECT_EQ(reader.read_integer().why, NoReply::no_digits);
  reader.drop_token();
  EXPECT_EQ(reader.read_integer().why, NoReply::end_of_input);
  EXPECT_EQ(reader.read_integer().why, NoReply::end_of_input);  // and stays ended
}

TEST(ReadWord, TakesTheRunUpToWhiteSpaceWithinTheLimit) {
  struct Case {
    std::string input;
    std::size_t limit;
    Reading expected;
  } cases[] = {
      {"  c:\\tables\\cos.tab next", 25, {"c:\\tables\\cos.tab", " "}},
      {"a/b.c\r\nd", 25, {"a/b.c", "\n"}},  // CR LF reads as one line end
      {"name\rrest", 25, {"name", "\r"}},   // a lone CR stays a CR
      {"exactly-nineteen-ch", 19, {"exactly-nineteen-ch", ""}},
      {"twenty-characters-xy rest", 19, {"nothing", " "}},  // consumed whole, nothing cut
      {"\t\n", 25, {"nothing", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ReplyStream stream(c.input);
    const Reply<std::string> reply = ReplyReader(stream).read_word(c.limit);
    EXPECT_EQ(reply.value.value_or("nothing"), c.expected.value);
    EXPECT_EQ(next_byte(stream), c.expected.next);
  }
}

TEST(ReadWord, ANameOverTheLimitIsToldApart) {
  ReplyStream stream("toolong");
  EXPECT_EQ(ReplyReader(stream).read_word(3).why, NoReply::too_long);
}

TEST(ReadLetter, TakesOneByteAndLeavesTheRest) {
  ReplyStream stream("\n  sine\nx");
  ReplyReader reader(stream);
  EXPECT_EQ(reader.read_letter().value, 's');
  EXPECT_EQ(reader.read_word(25).value, "ine");
  EXPECT_EQ(reader.read_letter().value, 'x');
  EXPECT_FALSE(reader.read_letter().value);
}

TEST(ReadReal, ConvertsToTheNearestDoubleThenTheNearestSingle) {
  struct Case {
    std::string input;
    float expected;
    std::string next;
  } cases[] = {
      {"0.1\n", 0.1f, "\n"},
      {"5 ", 5.0f, " "},
      {"-2.5e3\n", -2500.0f, "\n"},
      {"+.5x", 0.5f, "x"},
      {"7.", 7.0f, ""},
      {"1e", 1.0f, ""},      // the letter e is taken, the conversion stops before it
      {"2E+1,", 20.0f, ","},
      {"1.5.5", 1.5f, "."},
      {"1e-400\n", 0.0f, "\n"},  // below the double range: zero
      {"-1e-50\n", -0.0f, "\n"},
      {"3.4028235e38\n", 3.4028235e38f, "\n"},  // the largest single
      // Nearest double first: this decimal lies just above the midpoint of two
      // singles, but its nearest double is the midpoint itself, which rounds to even.
      {"1.000000059604644775390626", 1.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ReplyStream stream(c.input);
    const Reply<float> reply = ReplyReader(stream).read_real();
    ASSERT_TRUE(reply.value);
    EXPECT_EQ(*reply.value, c.expected);
    EXPECT_EQ(std::signbit(*reply.value), std::signbit(c.expected));
    EXPECT_EQ(next_byte(stream), c.next);
  }
}

TEST(ReadReal, TakesAtMostSixtyFourCharacters) {
  const std::string sixty_four = "1." + std::string(62, '0');
  ReplyStream stream(sixty_four + "9");
  const Reply<float> reply = ReplyReader(stream).read_real();
  EXPECT_EQ(*reply.value, 1.0f);
  EXPECT_EQ(next_byte(stream), "9");
}

TEST(ReadReal, GivesNothingWithoutDigitsOrBeyondTheSingleRange) {
  struct Case {
    std::string input;
    NoReply why;
    std::string next;
  } cases[] = {
      {".x", NoReply::no_digits, "x"},  // what was looked at is used up but the last byte
      {"-.", NoReply::no_digits, ""},
      {"+", NoReply::no_digits, ""},
      {"abc", NoReply::no_digits, "a"},
      {"e5", NoReply::no_digits, "e"},
      {"3.5e38 ", NoReply::out_of_range, " "},
      {"-1e39 ", NoReply::out_of_range, " "},
      {"1e400 ", NoReply::out_of_range, " "},
      {"", NoReply::end_of_input, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ReplyStream stream(c.input);
    const Reply<float> reply = ReplyReader(stream).read_real();
    EXPECT_FALSE(reply.value);
    EXPECT_EQ(reply.why, c.why);
    EXPECT_EQ(next_byte(stream), c.next);
  }
}

TEST(Replies, SeveralRepliesOnOneLineAnswerInTurn) {
  ReplyStream stream("128 cos.tab s 0.25\n");
  ReplyReader reader(stream);
  EXPECT_EQ(reader.read_integer().value, 128);
  EXPECT_EQ(reader.read_word(19).value, "cos.tab");
  EXPECT_EQ(reader.read_letter().value, 's');
  EXPECT_EQ(reader.read_real().value, 0.25f);
}

TEST(Replies, DropTokenStopsAtWhiteSpace) {
  ReplyStream stream("12abc 7");
  ReplyReader reader(stream);
  EXPECT_EQ(reader.read_integer().value, 12);
  reader.drop_token();
  EXPECT_EQ(reader.read_integer().value, 7);
}

}  // namespace
}  // namespace ophryx
