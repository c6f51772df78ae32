#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ophryx {

// The replies typed at the console (or piped in), read as one stream of
// bytes for the whole run. A CR LF pair reads as one LF; the byte 0x1A ends
// the input. One byte of push-back keeps the byte that ended a reply for the
// next read.
class ReplyStream {
 public:
  explicit ReplyStream(int fd) : fd_(fd) {}
  explicit ReplyStream(std::string_view bytes) : text_(bytes) {}

  // The next byte, or -1 once the input has ended.
  int get();
  void unget(int byte);  // -1 (the end) is not pushed back

 private:
  int raw();
  int next_raw();

  int fd_ = -1;
  std::string text_;  // the whole input when it comes from a string
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  char buffer_[4096];
  int pushed_back_ = -2;  // -2: nothing pushed back by a reader
  int lookahead_ = -2;    // the byte read after a CR that was not LF
  bool ended_ = false;
};

// One token of the input: the run of non-white-space bytes after the white
// space that a read skips. Only its first bytes are kept, so that memory
// stays bounded whatever the input; `cut` tells that there were more.
struct Token {
  static constexpr std::size_t kKept = 64;
  std::string text;
  bool cut = false;
};

// Why a read gave nothing.
enum class NoReply { end_of_input, not_a_number, out_of_range, too_long, not_a_letter };

template <typename T>
struct Reply {
  std::optional<T> value;
  NoReply why = NoReply::end_of_input;
  Token token;  // the token read, for a message that refuses it
};

// Each read first skips white space across line ends, then takes one whole
// token; the white space byte that ends it stays in the stream. A token that
// is not wholly a reply of the kind asked for is refused whole, so nothing of
// it is left for the next read.
class ReplyReader {
 public:
  explicit ReplyReader(ReplyStream& stream) : stream_(stream) {}

  // An optional sign and decimal digits, at most 64 characters, from -32768
  // to 32767.
  Reply<std::int16_t> read_integer();
  // Any token of at most `limit` bytes (a file name).
  Reply<std::string> read_word(std::size_t limit);
  // A token of one byte.
  Reply<char> read_letter();
  // A decimal number of at most 64 characters (sign, digits, point, an
  // exponent after a digit), to the nearest double, then to the nearest single.
  Reply<float> read_real();

  // Drops what is left of the current line, its line end included: after a
  // refusal at a terminal, what was typed ahead on that line is not used.
  void drop_rest_of_line();

 private:
  std::optional<Token> read_token();

  ReplyStream& stream_;
};

// A real reply's text (sign, digits, point, exponent) to the nearest double,
// then to the nearest single. A magnitude too small for a double gives zero;
// one beyond the single range gives nothing.
Reply<float> convert_real(std::string_view text);

// The console's reader, on the standard input.
ReplyReader& console_replies();

bool is_white_space(int byte);

}  // namespace ophryx
