#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ophryx {

// The replies typed at the console (or piped in), read as one stream of
// bytes for the whole run. A CR, an LF and a CR LF pair each read as one LF;
// the byte 0x1A ends the input. One byte of push-back keeps the byte that
// ended a reply for the next read.
//
// A run reads exactly its own replies, so that the next program on the same
// input finds the rest: a regular file is read ahead in blocks and sought
// back by `give_back_unread` at the end of the run; any other input (a pipe,
// a terminal) is read one byte at a time, never past the byte that ends the
// last reply. There a CR is not looked past either, since the byte after it
// may be the next program's or may never come: an LF that follows it is
// dropped when it is read.
class ReplyStream {
 public:
  explicit ReplyStream(int fd) : fd_(fd) {}
  explicit ReplyStream(std::string_view bytes) : text_(bytes) {}

  // The next byte, or -1 once the input has ended.
  int get();
  void unget(int byte);  // -1 (the end) is not pushed back

  // Whether the last byte that `get` read from the input had to be waited
  // for: at a terminal, whether it was typed after the program asked.
  bool waited() const { return waited_; }
  // Whether more bytes can be had without waiting (at a terminal: lines
  // typed ahead).
  bool has_waiting_input();
  // Drops every byte that can be had without waiting, and what was typed at
  // a terminal and not yet read; true when any of them was not white space.
  bool drop_waiting_input();
  // Why the input could not be read, when it ended by an error, else "".
  const std::string& error() const { return error_; }
  // Seeks a regular file back to just after the last byte used: the white
  // space that ends the last reply. Does nothing else, so it is safe where
  // a stop requested from outside interrupts the run.
  void give_back_unread() const;

 private:
  int raw();
  int next_raw();
  int line_end_at_cr();
  void start();

  int fd_ = -1;
  std::string text_;  // the whole input when it comes from a string
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  char buffer_[4096];
  int pushed_back_ = -2;   // -2: nothing pushed back by a reader
  int lookahead_ = -2;     // the byte read after a CR that was not LF
  bool after_cr_ = false;  // a byte-wise input's last byte was a CR: an LF now is its pair
  bool ended_ = false;
  bool started_ = false;
  bool read_ahead_ = false;        // a regular file, read in blocks
  bool typed_ = false;             // a terminal, where waiting is watched
  bool waited_ = false;
  std::string error_;
  std::int64_t buffer_offset_ = -1;  // the file offset of buffer_[0], for a regular file
};

// One token of the input: the run of non-white-space bytes after the white
// space that a read skips. It is read to its end, so that none of it is left
// for the next read or program, but only its first bytes are kept, so that
// memory stays bounded whatever the input; `cut` tells that there were more.
// An endless token (a device of zeros) is read no further than kReadMost.
struct Token {
  static constexpr std::size_t kKept = 64;
  static constexpr std::size_t kReadMost = std::size_t{1} << 20;  // 1 MiB
  std::string text;
  bool cut = false;          // longer than kKept
  bool rest_unread = false;  // longer than kReadMost: the read stopped at its next byte
  bool waited = false;       // its first byte had to be waited for
};

// Why a read gave nothing.
enum class NoReply { end_of_input, not_a_number, out_of_range, too_long, not_a_letter };

template <typename T>
struct Reply {
  std::optional<T> value;
  NoReply why = NoReply::end_of_input;  // at the end of the input by an error too (ReplyStream::error)
  Token token;  // the token read, for a message that refuses it
};

// Each read first skips white space across line ends, then takes one whole
// token; the white space byte that ends it stays in the stream. A token that
// is not wholly a reply of the kind asked for is refused whole, so nothing of
// it is left for the next read, one longer than Token::kKept too; only past
// Token::kReadMost is the rest of it left unread.
//
// The replies may instead be a list (a program's arguments): each entry is
// one token, whole, blanks and all, and the stream is never read.
class ReplyReader {
 public:
  explicit ReplyReader(ReplyStream& stream) : stream_(stream) {}

  // From now on the replies are `replies`, in order; their end is the end of
  // the input.
  void take_from_list(std::vector<std::string> replies);
  bool reads_list() const { return listed_; }
  // The listed replies from the first again.
  void rewind() { next_ = 0; }

  // An optional sign and decimal digits, at most 64 characters, from -32768
  // to 32767 (`kLeastInteger` to `kGreatestInteger`).
  Reply<std::int16_t> read_integer();
  // Any token of at most `limit` bytes (a file name).
  Reply<std::string> read_word(std::size_t limit);
  // A token of one byte.
  Reply<char> read_letter();
  // A decimal number of at most 64 characters (sign, digits, point, an
  // exponent of at least one digit after a digit), to the nearest double,
  // then to the nearest single.
  Reply<float> read_real();

  ReplyStream& stream() { return stream_; }

 private:
  std::optional<Token> read_token();
  std::optional<Token> next_listed();

  ReplyStream& stream_;
  bool listed_ = false;
  std::vector<std::string> list_;
  std::size_t next_ = 0;
};

inline constexpr std::int16_t kLeastInteger = std::numeric_limits<std::int16_t>::min();
inline constexpr std::int16_t kGreatestInteger = std::numeric_limits<std::int16_t>::max();

// The largest magnitude of a real reply, the largest single, as the
// messages show it: "3.40282347e38".
std::string largest_real_text();

// The integer reply that `text` makes by the rules of `read_integer`, for a
// look at a listed reply before it is asked for.
Reply<std::int16_t> integer_reply(std::string_view text);

// A real reply's text (sign, digits, point, exponent) to the nearest double,
// then to the nearest single. A magnitude too small for a double gives zero;
// one beyond the single range gives nothing.
Reply<float> convert_real(std::string_view text);

// The console's reader, on the standard input, or on the arguments once
// `take_command_line` has given them to it; part of the run's state
// (run_state.h), where these two are defined.
ReplyReader& console_replies();

// Gives back to the standard input what the console's reader read ahead and
// did not use (see ReplyStream::give_back_unread); for the end of a run.
void give_back_unread_replies();

}  // namespace ophryx
