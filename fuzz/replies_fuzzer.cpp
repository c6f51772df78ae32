// Fuzzes the reply reader against a small model of the token rules that is
// written here on its own, without the reader's parsing code.
//
// Input layout:
//   byte 0      flags: bits 0-3 give the number of steps less one (1 to 16);
//               bit 4 reads the replies through a pipe instead of a string;
//               bit 5 makes one pass over the steps only and then compares
//               what is left of the stream byte by byte.
//   steps       one byte each: its value modulo 5 chooses integer, word,
//               letter, real or drop-what-waits; a word step takes one more
//               byte, its name limit modulo 65 (0 to 64).
//   the rest    the replies.
// The steps are repeated in turn until the model has used up the input.

#include <fcntl.h>
#include <mpfr.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/replies.h"

namespace {

using ophryx::NoReply;
using ophryx::Reply;
using ophryx::ReplyReader;
using ophryx::ReplyStream;
using ophryx::Token;

constexpr std::size_t kKept = 64;           // bytes of a token kept for its message
constexpr std::size_t kReadMost = 1 << 20;  // bytes of a token read at most
constexpr std::size_t kRealMost = 64;       // longest real reply

enum class Kind { integer, word, letter, real, drop };

struct Step {
  Kind kind;
  std::size_t limit = 0;  // for a word
};

// What one read gives, in a form both sides can be compared in.
struct Outcome {
  bool accepted = false;
  NoReply why = NoReply::end_of_input;
  std::string value;  // the integer in decimal, the word, the letter, the single's bits in hex
  std::string token;  // the token's kept bytes
  bool cut = false;
  bool rest_unread = false;

  bool operator==(const Outcome&) const = default;
};

const char* why_name(NoReply why) {
  switch (why) {
    case NoReply::end_of_input: return "end_of_input";
    case NoReply::not_a_number: return "not_a_number";
    case NoReply::out_of_range: return "out_of_range";
    case NoReply::too_long: return "too_long";
    case NoReply::not_a_letter: return "not_a_letter";
  }
  return "?";
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::integer: return "integer";
    case Kind::word: return "word";
    case Kind::letter: return "letter";
    case Kind::real: return "real";
    case Kind::drop: return "drop";
  }
  return "?";
}

void print_bytes(std::string_view bytes) {
  for (unsigned char c : bytes.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  if (bytes.size() > 200) std::fprintf(stderr, "...(%zu bytes)", bytes.size());
}

void print(const char* who, const Outcome& o) {
  std::fprintf(stderr, "  %s: %s", who, o.accepted ? "accepted" : why_name(o.why));
  if (o.accepted) {
    std::fprintf(stderr, " value \"");
    print_bytes(o.value);
    std::fprintf(stderr, "\"");
  }
  std::fprintf(stderr, " token \"");
  print_bytes(o.token);
  std::fprintf(stderr, "\" cut %d rest unread %d\n", o.cut ? 1 : 0, o.rest_unread ? 1 : 0);
}

[[noreturn]] void disagree(std::size_t read, const Step& step, const Outcome& reader, const Outcome& model) {
  std::fprintf(stderr, "read %zu (%s", read, kind_name(step.kind));
  if (step.kind == Kind::word) std::fprintf(stderr, ", limit %zu", step.limit);
  std::fprintf(stderr, ") disagrees with the model\n");
  print("reader", reader);
  print("model ", model);
  std::abort();
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// ---------------------------------------------------------------------------
// The model.

bool white(unsigned char c) {
  return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The bytes the readers see: each CR LF pair and each lone CR as one LF,
// nothing from 0x1A on.
std::string bytes_seen(std::string_view raw) {
  std::string seen;
  for (std::size_t i = 0; i < raw.size() && raw[i] != '\x1a'; ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;  // the LF follows
    seen += raw[i] == '\r' ? '\n' : raw[i];
  }
  return seen;
}

struct Model {
  std::string seen;
  std::size_t at = 0;

  bool used_up() const { return at == seen.size(); }

  // The next token, or nothing at the end; the white space after it stays.
  // A token is read to its end; one longer than kReadMost ends at its next
  // byte, which is used up: the rest of it is left unread.
  std::optional<std::string_view> token() {
    while (at < seen.size() && white(seen[at])) ++at;
    if (at == seen.size()) return std::nullopt;
    const std::size_t from = at;
    while (at < seen.size() && !white(seen[at]) && at - from <= kReadMost) ++at;
    return std::string_view(seen).substr(from, at - from);
  }

  // Everything the input holds can be had at once: all of it is dropped.
  void drop_waiting() { at = seen.size(); }
};

Outcome refusal(NoReply why, std::string_view token) {
  Outcome o;
  o.why = why;
  o.token = std::string(token.substr(0, kKept));
  o.cut = token.size() > kKept;
  o.rest_unread = token.size() > kReadMost;
  return o;
}

Outcome acceptance(std::string value, std::string_view token) {
  Outcome o = refusal(NoReply::end_of_input, token);
  o.accepted = true;
  o.value = std::move(value);
  return o;
}

std::string single_bits(float value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", std::bit_cast<std::uint32_t>(value));
  return text;
}

// Sign and decimal digits, the whole token, of a value in -32768..32767.
// A count of more than 64 characters is too long, whatever it holds.
Outcome model_integer(std::string_view t) {
  if (t.size() > kKept) return refusal(NoReply::too_long, t);
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size()) return refusal(NoReply::not_a_number, t);
  for (std::size_t j = i; j < t.size(); ++j) {
    if (!digit(t[j])) return refusal(NoReply::not_a_number, t);
  }
  while (i + 1 < t.size() && t[i] == '0') ++i;  // leading zeros add nothing
  if (t.size() - i > 5) return refusal(NoReply::out_of_range, t);
  long value = 0;
  for (; i < t.size(); ++i) value = value * 10 + (t[i] - '0');
  if (t[0] == '-') value = -value;
  if (value < -32768 || value > 32767) return refusal(NoReply::out_of_range, t);
  return acceptance(std::to_string(value), t);
}

Outcome model_word(std::string_view t, std::size_t limit) {
  if (t.size() > limit) return refusal(NoReply::too_long, t);
  return acceptance(std::string(t), t);
}

Outcome model_letter(std::string_view t) {
  if (t.size() != 1) return refusal(NoReply::not_a_letter, t);
  return acceptance(std::string(t), t);
}

// The parts of a real reply: sign? digits* ('.' digits*)?, at least one digit
// so far, then optionally (e|E) sign? digits+.
struct RealParts {
  bool negative = false;
  std::string whole, fraction;
  bool exponent_negative = false;
  std::string exponent;
};

std::optional<RealParts> split_real(std::string_view t) {
  RealParts p;
  enum { start, whole, fraction, after_e, exponent } state = start;
  for (char c : t) {
    switch (state) {
      case start:
        if (c == '+' || c == '-') {
          p.negative = c == '-';
          state = whole;
          continue;
        }
        [[fallthrough]];
      case whole:
        state = whole;
        if (digit(c)) {
          p.whole += c;
        } else if (c == '.') {
          state = fraction;
        } else if ((c == 'e' || c == 'E') && !p.whole.empty()) {
          state = after_e;
        } else {
          return std::nullopt;
        }
        continue;
      case fraction:
        if (digit(c)) {
          p.fraction += c;
        } else if ((c == 'e' || c == 'E') && !(p.whole.empty() && p.fraction.empty())) {
          state = after_e;
        } else {
          return std::nullopt;
        }
        continue;
      case after_e:
        state = exponent;
        if (c == '+' || c == '-') {
          p.exponent_negative = c == '-';
          continue;
        }
        [[fallthrough]];
      case exponent:
        if (!digit(c)) return std::nullopt;
        p.exponent += c;
        continue;
    }
  }
  if (p.whole.empty() && p.fraction.empty()) return std::nullopt;
  if ((state == after_e || state == exponent) && p.exponent.empty()) return std::nullopt;  // "1e", "1e+"
  return p;
}

// Exactly rounded decimal to the nearest double, then that double to the
// nearest single, by MPFR in the two formats' exponent ranges (subnormals
// included). Nothing when the single is infinite.
std::optional<float> nearest_single_of_nearest_double(const RealParts& p) {
  std::string exponent = p.exponent;
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size()));
  // At most 64 mantissa digits: beyond 10^7 the value is infinite or zero anyway.
  if (exponent.size() > 7) exponent = "10000000";
  const std::string text = std::string(p.negative ? "-" : "") + (p.whole.empty() ? "0" : p.whole) + "." +
                           (p.fraction.empty() ? "0" : p.fraction) + "e" + (p.exponent_negative ? "-" : "") +
                           (exponent.empty() ? "0" : exponent);

  const mpfr_exp_t emin = mpfr_get_emin();
  const mpfr_exp_t emax = mpfr_get_emax();
  mpfr_t x, y;
  mpfr_init2(x, 53);
  mpfr_init2(y, 24);

  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  char* end = nullptr;
  int inexact = mpfr_strtofr(x, text.c_str(), &end, 10, MPFR_RNDN);
  if (*end != '\0') fail("the model's own real text did not parse");
  inexact = mpfr_check_range(x, inexact, MPFR_RNDN);
  mpfr_subnormalize(x, inexact, MPFR_RNDN);
  const double nearest_double = mpfr_get_d(x, MPFR_RNDN);  // exact

  mpfr_set_emin(-148);
  mpfr_set_emax(128);
  inexact = mpfr_set_d(y, nearest_double, MPFR_RNDN);
  inexact = mpfr_check_range(y, inexact, MPFR_RNDN);
  mpfr_subnormalize(y, inexact, MPFR_RNDN);
  const bool infinite = mpfr_inf_p(y) != 0;
  const float single = mpfr_get_flt(y, MPFR_RNDN);  // exact

  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  mpfr_clear(x);
  mpfr_clear(y);
  if (infinite) return std::nullopt;
  return single;
}

Outcome model_real(std::string_view t) {
  if (t.size() > kRealMost) return refusal(NoReply::too_long, t);
  const std::optional<RealParts> parts = split_real(t);
  if (!parts) return refusal(NoReply::not_a_number, t);
  const std::optional<float> value = nearest_single_of_nearest_double(*parts);
  if (!value) return refusal(NoReply::out_of_range, t);
  return acceptance(single_bits(*value), t);
}

Outcome model_read(Model& model, const Step& step) {
  const std::optional<std::string_view> token = model.token();
  if (!token) return {};
  switch (step.kind) {
    case Kind::integer: return model_integer(*token);
    case Kind::word: return model_word(*token, step.limit);
    case Kind::letter: return model_letter(*token);
    case Kind::real: return model_real(*token);
    case Kind::drop: break;
  }
  fail("drop is not a read");
}

// ---------------------------------------------------------------------------
// The reader, through the product's interface.

template <typename T, typename Show>
Outcome outcome(const Reply<T>& reply, Show show) {
  Outcome o;
  o.accepted = reply.value.has_value();
  o.why = o.accepted ? NoReply::end_of_input : reply.why;
  if (o.accepted) o.value = show(*reply.value);
  o.token = reply.token.text;
  o.cut = reply.token.cut;
  o.rest_unread = reply.token.rest_unread;
  return o;
}

Outcome reader_read(ReplyReader& reader, const Step& step) {
  switch (step.kind) {
    case Kind::integer:
      return outcome(reader.read_integer(), [](std::int16_t v) { return std::to_string(v); });
    case Kind::word: return outcome(reader.read_word(step.limit), [](const std::string& v) { return v; });
    case Kind::letter: return outcome(reader.read_letter(), [](char v) { return std::string(1, v); });
    case Kind::real: return outcome(reader.read_real(), [](float v) { return single_bits(v); });
    case Kind::drop: break;
  }
  fail("drop is not a read");
}

// A pipe that holds the whole input, its writing end closed; -1 when the
// input does not fit in the pipe's buffer at once.
int pipe_holding(std::string_view bytes) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2 failed");
  const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
  if (capacity < 0 || bytes.size() > static_cast<std::size_t>(capacity)) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(ends[1], bytes.data() + written, bytes.size() - written);
    if (n <= 0) fail("write to the pipe failed");
    written += static_cast<std::size_t>(n);
  }
  close(ends[1]);
  return ends[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  std::size_t at = 1;
  std::vector<Step> steps;
  const std::size_t count = (flags & 15) + 1;
  while (steps.size() < count && at < size) {
    Step step{static_cast<Kind>(data[at++] % 5)};
    if (step.kind == Kind::word) step.limit = at < size ? data[at++] % 65 : 25;
    steps.push_back(step);
  }
  if (steps.empty()) steps.push_back({Kind::integer});
  const bool through_pipe = flags & 16;
  const bool one_pass = flags & 32;
  const std::string_view input(reinterpret_cast<const char*>(data) + at, size - at);

  const int fd = through_pipe ? pipe_holding(input) : -1;
  ReplyStream stream = fd >= 0 ? ReplyStream(fd) : ReplyStream(input);
  ReplyReader reader(stream);
  Model model{bytes_seen(input)};

  // Each read or drop of a non-empty rest uses at least one byte, so this ends.
  std::size_t done = 0;
  for (bool more = true; more; ++done) {
    const Step& step = steps[done % steps.size()];
    if (step.kind == Kind::drop) {
      reader.stream().drop_waiting_input();
      model.drop_waiting();
    } else {
      const Outcome expected = model_read(model, step);
      const Outcome got = reader_read(reader, step);
      if (!(got == expected)) disagree(done, step, got, expected);
    }
    more = one_pass ? done + 1 < steps.size() : !model.used_up();
    if (done > model.seen.size() + steps.size() + 1) fail("the reads do not use up the input");
  }

  if (one_pass) {
    // What the reads left: the same bytes, one by one, then the end for good.
    for (; !model.used_up(); ++model.at) {
      if (stream.get() != static_cast<unsigned char>(model.seen[model.at])) fail("the bytes left differ from the model");
    }
  } else {
    for (const Kind kind : {Kind::integer, Kind::word, Kind::letter, Kind::real}) {
      const Outcome got = reader_read(reader, {kind, 25});
      if (!(got == Outcome{})) disagree(done, {kind, 25}, got, Outcome{});
    }
  }
  if (stream.get() != -1 || stream.get() != -1) fail("the stream goes on after its end");
  if (fd >= 0) close(fd);
  return 0;
}
