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

// Why a read gave nothing.
enum class NoReply { end_of_input, no_digits, out_of_range, too_long };

template <typename T>
struct Reply {
  std::optional<T> value;
  NoReply why = NoReply::end_of_input;
};

// Each read first skips white space across line ends, then takes one token.
// The byte that ends a token stays in the stream.
class ReplyReader {
 public:
  explicit ReplyReader(ReplyStream& stream) : stream_(stream) {}

  // Optional sign and decimal digits, wrapped to 16 bits (70000 gives 4464).
  Reply<std::int16_t> read_integer();
  // A run of non-white-space bytes; nothing when longer than `limit`.
  Reply<std::string> read_word(std::size_t limit);
  // The first byte after the white space.
  Reply<char> read_letter();
  // A decimal number of at most 64 characters, to the nearest double, then
  // to the nearest single.
  Reply<float> read_real();

  // Drops the rest of a refused token, up to the next white space.
  void drop_token();

 private:
  bool skip_white_space();  // false when the input ends
  int take_digits(std::string& text, std::size_t limit);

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
