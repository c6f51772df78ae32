/*
 * Turns the console's bytes into checked replies. Bytes rise through raw(), which takes them from
 * a buffer or a string, next_raw(), which serves a held byte first, and get(), which folds line
 * ends and remembers the end of input. The reader gathers them into a token, and each typed read
 * checks that token before giving a value, returning the token as well for messages. The white
 * space that ended a token is pushed back, and drop_rest_of_line depends on that.
 */
#include "common/replies.h"

#include <algorithm>
#include <charconv>

#include "common/console.h"
#include "common/platform.h"

namespace ophryx {

namespace {

constexpr int kEnd = -1;
// Differs from kEnd because the lookahead slot can hold the end itself, as after a CR that is the
// last byte.
constexpr int kNothing = -2;
constexpr int kEndOfFile = 0x1A;  // Ctrl-Z ends the input

bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

// Power of ten of the leading digit of a decimal text with at least one
// non-zero digit, for telling underflow (< 0) from overflow.
long decimal_magnitude(std::string_view text) {
  // Starting at -1 makes the first non-zero digit before the point count as 0: 250 gives 2, while
  // 0.004 steps down for two zeros and gives -3.
  long magnitude = -1;
  bool point = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
    } else if (is_digit(text[i])) {
      if (text[i] != '0' || magnitude >= 0) {
        if (point) break;
        ++magnitude;
      } else if (point) {
        --magnitude;
      }
    }
  }
  while (i < text.size() && text[i] != 'e' && text[i] != 'E') ++i;
  long exponent = 0;
  bool negative = false;
  for (++i; i < text.size(); ++i) {
    if (text[i] == '-') negative = true;
    // Stops growing at six significant digits, so a long run of exponent digits cannot overflow.
    if (is_digit(text[i]) && exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
  }
  return magnitude + (negative ? -exponent : exponent);
}

}  // namespace

bool is_white_space(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

int ReplyStream::raw() {
  if (fd_ < 0) {
    return position_ < text_.size() ? static_cast<unsigned char>(text_[position_++]) : kEnd;
  }
  if (position_ == filled_) {
    flush_console();  // the prompt must be readable before the program waits for its reply
    const long got = platform::read_some(fd_, buffer_, sizeof buffer_);
    // A failed read ends the input just as a read of zero bytes does.
    if (got <= 0) return kEnd;
    position_ = 0;
    filled_ = static_cast<std::size_t>(got);
  }
  // The cast keeps byte 0xFF at 255; where char is signed it would otherwise equal kEnd.
  return static_cast<unsigned char>(buffer_[position_++]);
}

int ReplyStream::next_raw() {
  if (lookahead_ == kNothing) return raw();
  const int byte = lookahead_;
  lookahead_ = kNothing;
  return byte;
}

int ReplyStream::get() {
  if (pushed_back_ != kNothing) {
    const int byte = pushed_back_;
    pushed_back_ = kNothing;
    return byte;
  }
  if (ended_) return kEnd;
  int byte = next_raw();
  if (byte == '\r') {
    const int next = next_raw();
    if (next == '\n') {
      byte = '\n';
    } else {
      // Held for the next call, so CR CR LF gives a CR and then one LF.
      lookahead_ = next;
    }
  }
  if (byte == kEnd || byte == kEndOfFile) {
    // Remembered, so later calls read nothing more, even when bytes follow the Ctrl-Z.
    ended_ = true;
    return kEnd;
  }
  return byte;
}

void ReplyStream::unget(int byte) {
  if (byte != kEnd) pushed_back_ = byte;
}

std::optional<Token> ReplyReader::read_token() {
  int byte;
  do {
    byte = stream_.get();
  } while (is_white_space(byte));
  if (byte == kEnd) return std::nullopt;
  Token token;
  for (; byte != kEnd && !is_white_space(byte); byte = stream_.get()) {
    if (token.text.size() < Token::kKept) {
      token.text += static_cast<char>(byte);
    } else {
      token.cut = true;
    }
  }
  // Without this, drop_rest_of_line after a refused "abc\n" would miss the line end and swallow
  // the following line too.
  stream_.unget(byte);
  return token;
}

void ReplyReader::drop_rest_of_line() {
  int byte;
  do {
    byte = stream_.get();
  } while (byte != kEnd && byte != '\n');
}

namespace {

template <typename T>
Reply<T> refused(NoReply why, Token token) {
  return {std::nullopt, why, std::move(token)};
}

// Sign and digits only; the value, or nothing when it leaves the 16-bit range.
std::optional<std::int16_t> integer_value(std::string_view text) {
  const bool negative = text.front() == '-';
  if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
  long total = 0;
  for (char digit : text) {
    total = total * 10 + (digit - '0');
    // Checked at each digit so that 64 digits cannot overflow the total; 32768 itself passes here
    // because -32768 is valid, and the test after the sign refuses it when positive.
    if (total > 32768) return std::nullopt;
  }
  if (negative) total = -total;
  if (total > 32767) return std::nullopt;
  return static_cast<std::int16_t>(total);
}

bool is_integer_text(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c); });
}

// The pattern of a real reply: sign, digits, a point and more digits, and,
// after at least one digit, the letter e with a sign and exponent digits.
bool is_real_text(std::string_view text) {
  std::size_t at = 0;
  auto skip = [&](auto passes) {
    const std::size_t from = at;
    while (at < text.size() && passes(text[at])) ++at;
    return at - from;
  };
  auto sign = [](char c) { return c == '+' || c == '-'; };
  auto digit = [](char c) { return is_digit(c); };
  if (at < text.size() && sign(text[at])) ++at;
  std::size_t digits = skip(digit);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += skip(digit);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && sign(text[at])) ++at;
    // The exponent's digits may be missing: "1e" passes, and convert_real stops before the e and
    // gives 1.
    skip(digit);
  }
  return at == text.size();
}

}  // namespace

Reply<std::int16_t> ReplyReader::read_integer() {
  std::optional<Token> token = read_token();
  if (!token) return {};
  if (token->cut) return refused<std::int16_t>(NoReply::too_long, std::move(*token));
  if (!is_integer_text(token->text)) return refused<std::int16_t>(NoReply::not_a_number, std::move(*token));
  const std::optional<std::int16_t> value = integer_value(token->text);
  if (!value) return refused<std::int16_t>(NoReply::out_of_range, std::move(*token));
  // With a value present, the reason is only a filler, so callers must test the value first.
  return {value, NoReply::end_of_input, std::move(*token)};
}

Reply<std::string> ReplyReader::read_word(std::size_t limit) {
  std::optional<Token> token = read_token();
  if (!token) return {};
  // The cut flag matters when the limit exceeds 64: a 70-byte token keeps 64 bytes and would pass
  // a limit of 100.
  if (token->cut || token->text.size() > limit) return refused<std::string>(NoReply::too_long, std::move(*token));
  std::string word = token->text;
  return {std::move(word), NoReply::end_of_input, std::move(*token)};
}

Reply<char> ReplyReader::read_letter() {
  std::optional<Token> token = read_token();
  if (!token) return {};
  // A cut token holds 64 bytes, so this test refuses it as well.
  if (token->text.size() != 1) return refused<char>(NoReply::not_a_letter, std::move(*token));
  return {token->text.front(), NoReply::end_of_input, std::move(*token)};
}

Reply<float> ReplyReader::read_real() {
  std::optional<Token> token = read_token();
  if (!token) return {};
  if (token->cut) return refused<float>(NoReply::too_long, std::move(*token));
  // Also keeps out words that from_chars would accept, such as "inf" and "nan".
  if (!is_real_text(token->text)) return refused<float>(NoReply::not_a_number, std::move(*token));
  Reply<float> reply = convert_real(token->text);
  reply.token = std::move(*token);
  return reply;
}

Reply<float> convert_real(std::string_view text) {
  // from_chars takes a leading minus but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  double value = 0.0;
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
  if (error == std::errc::result_out_of_range) {
    // from_chars reports both extremes with the same error and leaves the value unset: 1e400 has
    // magnitude 400 and is refused, 1e-400 has -400 and becomes a zero with the text's sign.
    if (decimal_magnitude(text) >= 0) return {std::nullopt, NoReply::out_of_range, {}};
    value = negative ? -0.0 : 0.0;
  } else if (error != std::errc()) {
    return {std::nullopt, NoReply::not_a_number, {}};
  }
  // From half a unit above the largest single on, the nearest single is infinite.
  constexpr double kSingleOverflow = 0x1.ffffffp+127;
  // Tested before the cast, so a finite double such as 3.5e38 is refused instead of turning into
  // an infinite single.
  if (value >= kSingleOverflow || value <= -kSingleOverflow) return {std::nullopt, NoReply::out_of_range, {}};
  return {static_cast<float>(value), NoReply::end_of_input, {}};
}

// One stream serves the whole run because its buffer may hold replies read ahead; a second stream
// on the same input would miss them.
ReplyReader& console_replies() {
  static ReplyStream stream(platform::kInput);
  static ReplyReader reader(stream);
  return reader;
}

}  // namespace ophryx
