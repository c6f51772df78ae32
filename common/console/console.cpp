#include "common/console/console.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "common/platform/platform.h"
#include "common/value_text/value_field.h"

namespace ophryx {

namespace {

// Console output is collected here when it goes to a file or a pipe.
// A closed or full console, or error output, loses its text, never the
// tables: nothing is told of it.
void send_or_lose(int fd, std::string_view text) {
  std::string lost;
  platform::write_all(fd, text, lost);
}

class ConsoleOutput {
 public:
  ConsoleOutput() : immediate_(platform::is_terminal(platform::kOutput)) {}
  ~ConsoleOutput() { flush(); }  // a normal end hands over what is left

  // The bytes go out with what is pending, in one write, once they reach
  // kCapacity (at a terminal at once).
  void send(std::string_view bytes) {
    if (quiet_) return;
    if (bytes.size() > pending_.size() - used_) {  // longer than any line: out with the rest, as one
      std::string all(pending_.data(), used_);
      all += bytes;
      send_or_lose(platform::kOutput, all);
      used_ = 0;
      return;
    }
    std::memcpy(pending_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    if (immediate_ || used_ >= kCapacity) flush();
  }

  void flush() {
    send_or_lose(platform::kOutput, std::string_view(pending_.data(), used_));
    used_ = 0;
  }

  void make_quiet() { quiet_ = true; }
  bool quiet() const { return quiet_; }

 private:
  static constexpr std::size_t kCapacity = 8192;
  bool immediate_;
  bool quiet_ = false;
  std::array<char, 2 * kCapacity> pending_;
  std::size_t used_ = 0;
};

ConsoleOutput& console_output() {
  // Built on first use, which is when the terminal check is made. The destructor's flush runs on a
  // normal exit only; after an abort the collected text is lost.
  static ConsoleOutput output;
  return output;
}

// Length of the conversion that starts at text[0] == '%', or 0 if none.
std::size_t conversion_length(std::string_view text) {
  for (std::string_view conversion : {"%22.14e", "%d", "%c", "%s"}) {
    if (text.substr(0, conversion.size()) == conversion) return conversion.size();
  }
  return 0;
}

void append_translated(std::string& out, std::string_view text) {
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
}

}  // namespace

void Conversion::append_to(std::string& out, std::string_view conversion) const {
  if (conversion == "%22.14e") {
    const ValueField field = format_value(kind_ == Kind::real ? real_ : integer_);
    out.append(field.data(), field.size());
  } else if (conversion == "%c") {
    out += static_cast<char>(integer_);
  } else if (conversion == "%s") {
    out += text_;
  } else {
    out += std::to_string(integer_);
  }
}

std::string render(std::string_view text, std::initializer_list<Conversion> fields) {
  std::string out;
  const Conversion* next = fields.begin();
  while (!text.empty()) {
    const std::size_t length = text[0] == '%' ? conversion_length(text) : 0;
    if (length > 0 && next != fields.end()) {
      std::string field;
      (next++)->append_to(field, text.substr(0, length));
      append_translated(out, field);
      text.remove_prefix(length);
    } else {
      append_translated(out, text.substr(0, 1));
      text.remove_prefix(1);
    }
  }
  return out;
}

void show(std::string_view text, std::initializer_list<Conversion> fields) {
  console_output().send(render(text, fields));
}

void clear_screen() {
  show("%c%c%c%c", {27, 91, 50, 74});
  show("%c%c%c", {27, 91, 72});
}

namespace {

// The progress line is written once per table entry, so it is laid out in
// place: "%d : %22.14e\r", or "%d : %22.14e : %22.14e\r" with two values.
void show_progress_line(int index, std::initializer_list<double> values) {
  auto& console = console_output();
  if (console.quiet()) return;  // the replies as arguments: nothing is shown
  std::array<char, 11 + 2 * (3 + 22) + 1> line;
  char* end = std::to_chars(line.data(), line.data() + 11, index).ptr;
  for (double value : values) {
    end = std::copy_n(" : ", 3, end);
    const ValueField field = format_value(value);
    end = std::copy(field.begin(), field.end(), end);
  }
  *end++ = '\r';
  console.send(std::string_view(line.data(), static_cast<std::size_t>(end - line.data())));
}

}  // namespace

void show_progress(int index, double value) { show_progress_line(index, {value}); }

void show_progress(int index, double first, double second) { show_progress_line(index, {first, second}); }

void flush_console() { console_output().flush(); }

void make_console_quiet() { console_output().make_quiet(); }

void show_early_end(std::string_view text) {
  if (!console_output().quiet()) return show(text);
  const std::size_t first = text.find_first_not_of('\n');
  const std::size_t last = text.find_last_not_of('\n');
  // Only the outer line feeds go; inner ones still become CR LF. For "\n Stop.\n\n", first is 1
  // and last is 6, which gives " Stop." and one line end. A text of nothing but line feeds writes
  // nothing.
  if (first != std::string_view::npos) write_error_output(render(text.substr(first, last - first + 1)) + "\r\n");
}

void write_result(std::string_view text) {
  flush_console();
  send_or_lose(platform::kOutput, text);
}

void write_error_output(std::string_view text) { send_or_lose(platform::kErrorOutput, text); }

std::string escaped(std::string_view text) {
  static constexpr char kOctal[] = "01234567";
  std::string out;
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 on are negative and would give a negative index into
    // kOctal.
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += ch;
    } else {
      // Three digits even for small values, so that a digit following in the text is not read as
      // part of the escape. Byte 0xE9 gives 3, 5, 1, hence \351.
      out += {'\\', kOctal[byte >> 6], kOctal[(byte >> 3) & 7], kOctal[byte & 7]};
    }
  }
  return out;
}

std::string quoted(std::string_view text) { return '"' + escaped(text) + '"'; }

}  // namespace ophryx
