#include "common/console/replies.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include "common/console/console.h"
#include "common/platform/platform.h"

namespace ophryx {

namespace {

constexpr int kEnd = -1;
constexpr int kNothing = -2;
constexpr int kEndOfFile = 0x1A;  // Ctrl-Z ends the input

bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

// Power of ten of the leading digit of a decimal text with at least one
// non-zero digit, for telling underflow (< 0) from overflow.
long decimal_magnitude(std::string_view text) {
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
    if (is_digit(text[i]) && exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
  }
  return magnitude + (negative ? -exponent : exponent);
}

bool is_white_space(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

bool has_substance(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char byte) { return !is_white_space(byte); });
}

}  // namespace

void ReplyStream::start() {
  started_ = true;
  const std::optional<platform::FileStatus> status = platform::status_of_descriptor(fd_);
  read_ahead_ = status && status->regular;
  if (read_ahead_) buffer_offset_ = platform::file_position(fd_);
  if (buffer_offset_ < 0) read_ahead_ = false;  // a file that cannot be sought back is read bytewise
  typed_ = platform::is_terminal(fd_);
}

int ReplyStream::raw() {
  if (fd_ < 0) {
    return position_ < text_.size() ? static_cast<unsigned char>(text_[position_++]) : kEnd;
  }
  if (position_ == filled_) {
    flush_console();  // the prompt must be readable before the program waits for its reply
    if (!started_) start();
    waited_ = typed_ && !platform::input_waiting(fd_);
    if (read_ahead_) buffer_offset_ += static_cast<std::int64_t>(filled_);
    position_ = filled_ = 0;
    const long got = platform::read_some(fd_, buffer_, read_ahead_ ? sizeof buffer_ : 1, error_);
    if (got <= 0) return kEnd;
    filled_ = static_cast<std::size_t>(got);
  }
  return static_cast<unsigned char>(buffer_[position_++]);
}

bool ReplyStream::has_waiting_input() {
  if (fd_ < 0) return position_ < text_.size() || lookahead_ != kNothing;
  return position_ < filled_ || lookahead_ != kNothing || (!ended_ && platform::input_waiting(fd_));
}

bool ReplyStream::drop_waiting_input() {
  bool substance = pushed_back_ >= 0 && !is_white_space(pushed_back_);
  substance = substance || (lookahead_ >= 0 && !is_white_space(lookahead_));
  pushed_back_ = lookahead_ = kNothing;
  if (fd_ < 0) {
    substance = substance || has_substance(std::string_view(text_).substr(position_));
    position_ = text_.size();
    return substance;
  }
  substance = substance || has_substance(std::string_view(buffer_ + position_, filled_ - position_));
  position_ = filled_;
  while (!ended_ && platform::input_waiting(fd_)) {
    char bytes[256];
    std::string unread;
    const long got = platform::read_some(fd_, bytes, sizeof bytes, unread);
    if (got <= 0) break;
    after_cr_ = false;  // an LF after a CR is among the bytes dropped
    substance = substance || has_substance(std::string_view(bytes, static_cast<std::size_t>(got)));
  }
  platform::discard_typed_input(fd_);
  return substance;
}

// What a read has used ends at position_, less the byte held after a lone
// CR; the byte pushed back is the white space that ends a reply, used too.
void ReplyStream::give_back_unread() const {
  if (fd_ < 0 || !read_ahead_) return;
  const std::int64_t used = buffer_offset_ + static_cast<std::int64_t>(position_) - (lookahead_ >= 0 ? 1 : 0);
  static_cast<void>(platform::seek_in_stop(fd_, used));
}

int ReplyStream::next_raw() {
  if (lookahead_ == kNothing) return raw();
  const int byte = lookahead_;
  lookahead_ = kNothing;
  return byte;
}

// A CR ends a line. Where the input can be given back (a string, a regular
// file) the byte after it is looked at at once, so that a CR LF pair is used
// up whole; elsewhere it is not read until the stream needs a byte anyway.
int ReplyStream::line_end_at_cr() {
  if (fd_ >= 0 && !read_ahead_) {
    after_cr_ = true;
    return '\n';
  }
  const int next = next_raw();
  if (next != '\n') lookahead_ = next;
  return '\n';
}

int ReplyStream::get() {
  if (pushed_back_ != kNothing) {
    const int byte = pushed_back_;
    pushed_back_ = kNothing;
    return byte;
  }
  if (ended_) return kEnd;
  int byte = next_raw();
  if (after_cr_ && byte == '\n') byte = next_raw();
  after_cr_ = false;
  if (byte == '\r') byte = line_end_at_cr();
  if (byte == kEnd || byte == kEndOfFile) {
    ended_ = true;
    return kEnd;
  }
  return byte;
}

void ReplyStream::unget(int byte) {
  if (byte != kEnd) pushed_back_ = byte;
}

void ReplyReader::take_from_list(std::vector<std::string> replies) {
  listed_ = true;
  list_ = std::move(replies);
  next_ = 0;
}

namespace {

// A listed reply as a token: its first Token::kKept bytes, whatever they are.
Token token_of(std::string_view reply) {
  return {std::string(reply.substr(0, Token::kKept)), reply.size() > Token::kKept};
}

}  // namespace

std::optional<Token> ReplyReader::next_listed() {
  if (next_ == list_.size()) return std::nullopt;
  return token_of(list_[next_++]);
}

std::optional<Token> ReplyReader::read_token() {
  if (listed_) return next_listed();
  int byte;
  do {
    byte = stream_.get();
  } while (is_white_space(byte));
  if (byte == kEnd) return std::nullopt;
  Token token;
  token.waited = stream_.waited();
  std::size_t length = 0;
  for (; byte != kEnd && !is_white_space(byte); byte = stream_.get(), ++length) {
    if (length == Token::kReadMost) {
      token.rest_unread = true;  // an endless input would keep the run reading
      return token;
    }
    if (length < Token::kKept) {
      token.text += static_cast<char>(byte);
    } else {
      token.cut = true;
    }
  }
  stream_.unget(byte);
  return token;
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
    if (total > -long{kLeastInteger}) return std::nullopt;
  }
  if (negative) total = -total;
  if (total > kGreatestInteger) return std::nullopt;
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
    if (skip(digit) == 0) return false;  // "1e" is a typing slip, not 1
  }
  return at == text.size();
}

// The integer of a whole token, or why it is none.
Reply<std::int16_t> integer_of(Token token) {
  if (token.cut) return refused<std::int16_t>(NoReply::too_long, std::move(token));
  if (!is_integer_text(token.text)) return refused<std::int16_t>(NoReply::not_a_number, std::move(token));
  const std::optional<std::int16_t> value = integer_value(token.text);
  if (!value) return refused<std::int16_t>(NoReply::out_of_range, std::move(token));
  return {value, NoReply::end_of_input, std::move(token)};
}

}  // namespace

Reply<std::int16_t> ReplyReader::read_integer() {
  std::optional<Token> token = read_token();
  if (!token) return {};
  return integer_of(std::move(*token));
}

Reply<std::int16_t> integer_reply(std::string_view text) { return integer_of(token_of(text)); }

Reply<std::string> ReplyReader::read_word(std::size_t limit) {
  std::optional<Token> token = read_token();
  if (!token) return {};
  if (token->cut || token->text.size() > limit) return refused<std::string>(NoReply::too_long, std::move(*token));
  std::string word = token->text;
  return {std::move(word), NoReply::end_of_input, std::move(*token)};
}

Reply<char> ReplyReader::read_letter() {
  std::optional<Token> token = read_token();
  if (!token) return {};
  if (token->text.size() != 1) return refused<char>(NoReply::not_a_letter, std::move(*token));
  return {token->text.front(), NoReply::end_of_input, std::move(*token)};
}

Reply<float> ReplyReader::read_real() {
  std::optional<Token> token = read_token();
  if (!token) return {};
  if (token->cut) return refused<float>(NoReply::too_long, std::move(*token));
  if (!is_real_text(token->text)) return refused<float>(NoReply::not_a_number, std::move(*token));
  Reply<float> reply = convert_real(token->text);
  reply.token = std::move(*token);
  return reply;
}

Reply<float> convert_real(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  double value = 0.0;
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
  if (error == std::errc::result_out_of_range) {
    if (decimal_magnitude(text) >= 0) return {std::nullopt, NoReply::out_of_range, {}};
    value = negative ? -0.0 : 0.0;
  } else if (error != std::errc()) {
    return {std::nullopt, NoReply::not_a_number, {}};
  }
  // From half a unit above the largest single on, the nearest single is infinite.
  constexpr double kSingleOverflow = 0x1.ffffffp+127;
  if (value >= kSingleOverflow || value <= -kSingleOverflow) return {std::nullopt, NoReply::out_of_range, {}};
  return {static_cast<float>(value), NoReply::end_of_input, {}};
}

std::string largest_real_text() {
  char digits[32];
  char* end = std::to_chars(digits, digits + sizeof digits, std::numeric_limits<float>::max(),
                            std::chars_format::scientific, 8).ptr;
  std::string text(digits, end);
  text.erase(text.find("e+") + 1, 1);  // 3.40282347e38, as a reply may give it
  return text;
}

}  // namespace ophryx
