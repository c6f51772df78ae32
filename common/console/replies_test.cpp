#include "common/console/replies.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace ophryx {
namespace {

#ifdef O_BINARY
constexpr int kBinary = O_BINARY;  // no CR LF translation on Windows
#else
constexpr int kBinary = 0;
#endif

enum class Kind { integer, word, letter, real };

std::string next_byte(ReplyStream& stream) {
  const int byte = stream.get();
  return byte < 0 ? "" : std::string(1, static_cast<char>(byte));
}

std::string shortest(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

template <typename T>
std::string outcome(const Reply<T>& reply, std::string (*show)(const T&)) {
  if (reply.value) return show(*reply.value);
  switch (reply.why) {
    case NoReply::end_of_input: return "end";
    case NoReply::not_a_number: return "not a number";
    case NoReply::out_of_range: return "out of range";
    case NoReply::too_long: return "too long";
    case NoReply::not_a_letter: return "not a letter";
  }
  return "?";
}

// One read of `kind` from `input`: the reply as text, or why there was none.
std::string read_one(Kind kind, ReplyReader& reader) {
  switch (kind) {
    case Kind::integer:
      return outcome<std::int16_t>(reader.read_integer(), [](const std::int16_t& v) { return std::to_string(v); });
    case Kind::word: return outcome<std::string>(reader.read_word(19), [](const std::string& v) { return v; });
    case Kind::letter: return outcome<char>(reader.read_letter(), [](const char& v) { return std::string(1, v); });
    case Kind::real: return outcome<float>(reader.read_real(), [](const float& v) { return shortest(v); });
  }
  return "?";
}

// A reply is the whole token after the skipped white space: accepted only if
// all of it is a reply of the kind asked for, refused whole otherwise. The
// white space byte that ends the token is left for the next read.
TEST(Replies, AReplyIsAWholeToken) {
  struct Case {
    std::string input;
    Kind kind;
    std::string expected;
    std::string next;  // the byte the next read starts with, "" at the end
  } cases[] = {
      {"16\n", Kind::integer, "16", "\n"},
      {"+12 ", Kind::integer, "12", " "},
      {"  \n\t\r\n -7\n", Kind::integer, "-7", "\n"},  // white space skipped across line ends
      {"-0 ", Kind::integer, "0", " "},
      {"32767 ", Kind::integer, "32767", " "},
      {"-32768 ", Kind::integer, "-32768", " "},
      {std::string(61, '0') + "128 ", Kind::integer, "128", " "},  // 64 characters
      {std::string(62, '0') + "128 ", Kind::integer, "too long", " "},
      {std::string(64, '0') + "x ", Kind::integer, "too long", " "},
      // No silent wrap to 16 bits.
      {"32768 ", Kind::integer, "out of range", " "},
      {"-32769 ", Kind::integer, "out of range", " "},
      {"70000 ", Kind::integer, "out of range", " "},
      {"4294967312 ", Kind::integer, "out of range", " "},  // 2^32 + 16 wraps in 32 bits as well
      // Integers that are not wholly one, refused with nothing left over.
      {"1024.0 next", Kind::integer, "not a number", " "},
      {"12abc\n", Kind::integer, "not a number", "\n"},
      {"1e3 ", Kind::integer, "not a number", " "},
      {"1,024 ", Kind::integer, "not a number", " "},
      {"abc", Kind::integer, "not a number", ""},
      {"- 4", Kind::integer, "not a number", " "},
      {"+-5 ", Kind::integer, "not a number", " "},
      {"", Kind::integer, "end", ""},
      {" \n \n", Kind::integer, "end", ""},
      {"5\x1a" "7", Kind::integer, "5", ""},  // Ctrl-Z ends the input
      // Words: any token, up to the name limit of 19 here.
      {"  c:\\tables\\cos.tab next", Kind::word, "c:\\tables\\cos.tab", " "},
      {"a/b.c\r\nd", Kind::word, "a/b.c", "\n"},  // CR LF reads as one line end
      {"name\rrest", Kind::word, "name", "\n"},   // a lone CR ends a line as LF does
      {"exactly-nineteen-ch", Kind::word, "exactly-nineteen-ch", ""},
      {"twenty-characters-xy rest", Kind::word, "too long", " "},
      {std::string(100000, 'x') + " rest", Kind::word, "too long", " "},  // read to its end
      // Letters: a token of one character.
      {"\n  s\nx", Kind::letter, "s", "\n"},
      {"? ", Kind::letter, "?", " "},
      {"sine\n", Kind::letter, "not a letter", "\n"},
      // Reals: the whole token follows the pattern.
      {"0.1\n", Kind::real, "0.1", "\n"},
      {"5 ", Kind::real, "5", " "},
      {"-2.5e3\n", Kind::real, "-2500", "\n"},
      {"+.5 ", Kind::real, "0.5", " "},
      {"7.", Kind::real, "7", ""},
      {"1e5 ", Kind::real, "1e+05", " "},
      {"2E+1 ", Kind::real, "20", " "},
      // An exponent letter without a digit after it is a slip for 1e5, not 1.
      {"1e", Kind::real, "not a number", ""},
      {"1e+ ", Kind::real, "not a number", " "},
      {"2.5E- ", Kind::real, "not a number", " "},
      {"1e-400\n", Kind::real, "0", "\n"},  // below the double range: zero
      {"-1e-50\n", Kind::real, "-0", "\n"},
      {"3.4028235e38\n", Kind::real, "3.4028235e+38", "\n"},  // the largest single
      {"2.5x ", Kind::real, "not a number", " "},
      {"1.5.5 ", Kind::real, "not a number", " "},
      {"+.5x", Kind::real, "not a number", ""},
      {".x", Kind::real, "not a number", ""},
      {"-. ", Kind::real, "not a number", " "},
      {"+", Kind::real, "not a number", ""},
      {"e5", Kind::real, "not a number", ""},
      {"3.5e38 ", Kind::real, "out of range", " "},
      {"-1e39 ", Kind::real, "out of range", " "},
      {"1e400 ", Kind::real, "out of range", " "},
      {"1." + std::string(62, '0') + " ", Kind::real, "1", " "},  // 64 characters
      {"1." + std::string(63, '0') + " ", Kind::real, "too long", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input.substr(0, 80)));
    ReplyStream stream(c.input);
    ReplyReader reader(stream);
    EXPECT_EQ(read_one(c.kind, reader), c.expected);
    EXPECT_EQ(next_byte(stream), c.next);
  }
}

TEST(Replies, ARefusedTokenIsKeptForItsMessageWithinABound) {
  ReplyStream stream("1024.0 " + std::string(1000, '9'));
  ReplyReader reader(stream);
  EXPECT_EQ(reader.read_integer().token.text, "1024.0");
  const Reply<std::int16_t> long_one = reader.read_integer();
  EXPECT_EQ(long_one.why, NoReply::too_long);
  EXPECT_EQ(long_one.token.text, std::string(Token::kKept, '9'));
  EXPECT_TRUE(long_one.token.cut);
  EXPECT_FALSE(long_one.token.rest_unread);
}

// A token is read to its end up to Token::kReadMost bytes; one that goes on
// past them is left there, the byte that showed it used up.
TEST(Replies, ATokenIsReadToItsEndWithinItsBound) {
  const struct {
    std::size_t length;
    bool rest_unread;
    std::string next;
  } cases[] = {{Token::kReadMost, false, " "}, {Token::kReadMost + 1, true, " "}, {Token::kReadMost + 2, true, "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ReplyStream stream(std::string(c.length, 'x') + " 16");
    ReplyReader reader(stream);
    const Reply<std::string> reply = reader.read_word(25);
    EXPECT_EQ(reply.why, NoReply::too_long);
    EXPECT_EQ(reply.token.text, std::string(Token::kKept, 'x'));
    EXPECT_EQ(reply.token.rest_unread, c.rest_unread);
    EXPECT_EQ(next_byte(stream), c.next);
  }
}

TEST(Replies, EndOfInputStaysEnded) {
  ReplyStream stream("  x");
  ReplyReader reader(stream);
  EXPECT_EQ(reader.read_integer().why, NoReply::not_a_number);
  EXPECT_EQ(reader.read_integer().why, NoReply::end_of_input);
  EXPECT_EQ(reader.read_word(25).why, NoReply::end_of_input);
}

TEST(Replies, SeveralRepliesOnOneLineAnswerInTurn) {
  ReplyStream stream("128 cos.tab s 0.25\n");
  ReplyReader reader(stream);
  EXPECT_EQ(reader.read_integer().value, 128);
  EXPECT_EQ(reader.read_word(19).value, "cos.tab");
  EXPECT_EQ(reader.read_letter().value, 's');
  EXPECT_EQ(reader.read_real().value, 0.25f);
}

// What can be read without waiting is all dropped, and whether any of it
// was more than white space is told.
TEST(Replies, DroppingWaitingInputDropsEverythingTypedAhead) {
  ReplyStream pasted("1024.0 ct st\r\n16 ct\n");
  ReplyReader reader(pasted);
  EXPECT_FALSE(reader.read_integer().value);
  EXPECT_TRUE(pasted.drop_waiting_input());
  EXPECT_EQ(reader.read_word(25).why, NoReply::end_of_input);

  ReplyStream one_line("1024.0 \n");
  ReplyReader its_reader(one_line);
  EXPECT_FALSE(its_reader.read_integer().value);
  EXPECT_FALSE(one_line.drop_waiting_input());  // only the line's end was left
}

// A regular file of replies is read ahead, then sought back to just after
// the white space that ends the last reply used, for the next program.
TEST(Replies, ARegularFileIsGivenBackUpToTheLastReplyUsed) {
  const testing::TempFolder folder;
  const std::string replies = "16 ct st\r\nhc hs\nnext program\n";
  testing::write_file(folder / "replies", replies);
  for (const auto& [words, rest] : std::vector<std::pair<int, std::string>>{{3, "hc hs\nnext program\n"},
                                                                             {5, "next program\n"},
                                                                             {2, "st\r\nhc hs\nnext program\n"}}) {
    SCOPED_TRACE(words);
    const int fd = ::open((folder / "replies").string().c_str(), O_RDONLY | kBinary);
    ASSERT_GE(fd, 0);
    ReplyStream stream(fd);
    ReplyReader reader(stream);
    for (int i = 0; i < words; ++i) EXPECT_TRUE(reader.read_word(25).value);
    stream.give_back_unread();
    char left[64] = {};
    const long got = ::read(fd, left, sizeof left);
    EXPECT_EQ(std::string(left, static_cast<std::size_t>(std::max(got, 0L))), rest);
    ::close(fd);
  }
}

// A pipe: what the stream reads of it is gone for the next program.
struct Pipe {
  Pipe() {
#ifdef _WIN32
    if (::_pipe(ends, 4096, _O_BINARY) != 0) ends[0] = ends[1] = -1;
#else
    if (::pipe(ends) != 0) ends[0] = ends[1] = -1;
#endif
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
  void close_end(int end) {
    if (ends[end] >= 0) ::close(ends[end]);
    ends[end] = -1;
  }
  void write(std::string_view bytes) const {
    ASSERT_EQ(static_cast<long>(::write(ends[1], bytes.data(), static_cast<unsigned>(bytes.size()))),
              static_cast<long>(bytes.size()));
  }
  // What the pipe still holds, once its writing end is closed.
  std::string rest() const {
    std::string bytes;
    char block[256];
    for (long got; (got = ::read(ends[0], block, sizeof block)) > 0;) bytes.append(block, static_cast<std::size_t>(got));
    return bytes;
  }
  int ends[2];
};

// Nothing after a CR is read from a pipe: the byte after it may be the next
// program's, or may never come. The writer stays open while the reply is
// read, so a read that waited for that byte would not end in time.
TEST(Replies, OnAPipeACrEndsAReplyWithoutReadingPastIt) {
  const struct {
    std::string written;
    std::string left;
  } cases[] = {{"16\r", ""}, {"16\rct", "ct"}, {"16\r\nct st", "\nct st"}, {"16 \r", "\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.written));
    Pipe pipe;
    ASSERT_GE(pipe.ends[0], 0);
    pipe.write(c.written);
    ReplyStream stream(pipe.ends[0]);
    ReplyReader reader(stream);
    std::future<Reply<std::int16_t>> reply = std::async(std::launch::async, [&] { return reader.read_integer(); });
    const bool in_time = reply.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    pipe.close_end(1);  // ends a read that waits
    EXPECT_TRUE(in_time);
    EXPECT_EQ(reply.get().value, 16);
    EXPECT_EQ(pipe.rest(), c.left);
  }
}

// CR, LF and CR LF each end one line, whether the stream may look past a CR
// (a string) or not (a pipe, where the LF of a pair is dropped when it comes).
TEST(Replies, EachLineEndReadsAsOneLfOnAPipeAsFromAString) {
  const std::string input = "a\r\nb\rc\r\r\nd\n\re";
  const std::string expected = "a\nb\nc\n\nd\n\ne";
  Pipe pipe;
  ASSERT_GE(pipe.ends[0], 0);
  pipe.write(input);
  pipe.close_end(1);
  ReplyStream piped(pipe.ends[0]);
  ReplyStream given(input);
  for (ReplyStream* stream : {&piped, &given}) {
    std::string seen;
    for (std::string byte; !(byte = next_byte(*stream)).empty();) seen += byte;
    EXPECT_EQ(seen, expected) << (stream == &piped ? "pipe" : "string");
  }
}

// Nearest double first: this decimal lies just above the midpoint of two
// singles, but its nearest double is the midpoint itself, which rounds to even.
TEST(ConvertReal, RoundsToTheNearestDoubleThenTheNearestSingle) {
  const Reply<float> reply = convert_real("1.000000059604644775390626");
  ASSERT_TRUE(reply.value);
  EXPECT_EQ(*reply.value, 1.0f);
  EXPECT_TRUE(std::signbit(*convert_real("-1e-50").value));
}

}  // namespace
}  // namespace ophryx
