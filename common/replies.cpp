#include "common/replies.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace ophryx {

namespace {

constexpr int kEnd = -1;
constexpr int kNothing = -2;
constexpr int kEndOfFile = 0x1A;  // Ctrl-Z ends the input
constexpr std::size_t kRealLimit = 64;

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

}  // namespace

bool is_white_space(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

int ReplyStream::raw() {
  if (fd_ < 0) {
    return position_ < text_.size() ? static_cast<unsigned char>(text_[position_++]) : kEnd;
  }
  if (position_ == filled_) {
    ssize_t got;
    do {
      got = ::read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return kEnd;
    position_ = 0;
    filled_ = static_cast<std::size_t>(got);
  }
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
      lookahead_ = next;
    }
  }
  if (byte == kEnd || byte == kEndOfFile) {
    ended_ = true;
    return kEnd;
  }
  return byte;
}

void ReplyStream::unget(int byte) {
  if (byte != kEnd) pushed_back_ = byte;
}

bool ReplyReader::skip_white_space() {
  int byte;
  do {
    byte = stream_.get();
  } while (is_white_space(byte));
  stream_.unget(byte);
  return byte != kEnd;
}

void ReplyReader::drop_token() {
  int byte;
  do {
    byte = stream_.get();
  } while (byte != kEnd && !is_white_space(byte));
  stream_.unget(byte);
}

Reply<std::int16_t> ReplyReader::read_integer() {
  if (!skip_white_space()) return {};
  int byte = stream_.get();
  const bool negative = byte == '-';
  if (byte == '-' || byte == '+') byte = stream_.get();
  if (!is_digit(byte)) {
    stream_.unget(byte);
    return {std::nullopt, NoReply::no_digits};
  }
  std::uint32_t total = 0;  // wraps modulo 2^32, as typed digits always did
  for (; is_digit(byte); byte = stream_.get()) total = total * 10u + static_cast<std::uint32_t>(byte - '0');
  stream_.unget(byte);
  if (negative) total = 0u - total;
  return {static_cast<std::int16_t>(static_cast<std::uint16_t>(total)), NoReply::end_of_input};
}

Reply<std::string> ReplyReader::read_word(std::size_t limit) {
  if (!skip_white_space()) return {};
  std::string word;
  int byte;
  for (byte = stream_.get(); byte != kEnd && !is_white_space(byte); byte = stream_.get()) word += static_cast<char>(byte);
  stream_.unget(byte);
  if (word.size() > limit) return {std::nullopt, NoReply::too_long};
  return {std::move(word), NoReply::end_of_input};
}

Reply<char> ReplyReader::read_letter() {
  if (!skip_white_space()) return {};
  return {static_cast<char>(stream_.get()), NoReply::end_of_input};
}

Reply<float> ReplyReader::read_real() {
  if (!skip_white_space()) return {};
  std::string text;
  int byte = stream_.get();
  int digits = 0;
  // Takes the current byte into the text if it passes and the text has room.
  auto take = [&](auto passes) {
    if (text.size() >= kRealLimit || !passes(byte)) return false;
    text += static_cast<char>(byte);
    byte = stream_.get();
    return true;
  };
  auto sign = [](int b) { return b == '+' || b == '-'; };
  auto digit = [&](int b) { return is_digit(b) && ++digits > 0; };
  auto exponent_digit = [](int b) { return is_digit(b); };

  take(sign);
  while (take(digit)) {}
  if (take([](int b) { return b == '.'; })) {
    while (take(digit)) {}
  }
  if (digits > 0 && take([](int b) { return b == 'e' || b == 'E'; })) {
    take(sign);
    while (take(exponent_digit)) {}
  }
  stream_.unget(byte);
  if (digits == 0) return {std::nullopt, NoReply::no_digits};
  return convert_real(text);
}

Reply<float> convert_real(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  double value = 0.0;
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
  if (error == std::errc::result_out_of_range) {
    if (decimal_magnitude(text) >= 0) return {std::nullopt, NoReply::out_of_range};
    value = negative ? -0.0 : 0.0;
  } else if (error != std::errc()) {
    return {std::nullopt, NoReply::no_digits};
  }
  // From half a unit above the largest single on, the nearest single is infinite.
  constexpr double kSingleOverflow = 0x1.ffffffp+127;
  if (value >= kSingleOverflow || value <= -kSingleOverflow) return {std::nullopt, NoReply::out_of_range};
  return {static_cast<float>(value), NoReply::end_of_input};
}

ReplyReader& console_replies() {
  static ReplyStream stream(STDIN_FILENO);
  static ReplyReader reader(stream);
  return reader;
}

}  // namespace ophryx
