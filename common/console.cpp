#include "common/console.h"

#include <unistd.h>

#include <csignal>

#include "common/value_field.h"

namespace ophryx {

namespace {

// Console output is collected here when it goes to a file or a pipe.
class ConsoleOutput {
 public:
  ConsoleOutput() : immediate_(::isatty(STDOUT_FILENO) == 1) {
    pending_.reserve(kCapacity);
    // A console that has gone away (a closed pipe) must not end the run
    // before the table files are written out: its text is dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~ConsoleOutput() { flush(); }  // a normal end hands over what is left

  void send(const std::string& bytes) {
    pending_ += bytes;
    if (immediate_ || pending_.size() >= kCapacity) flush();
  }

  void flush() {
    std::string_view left = pending_;
    while (!left.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, left.data(), left.size());
      if (written <= 0) break;  // a closed or full console loses its text, never the tables
      left.remove_prefix(static_cast<std::size_t>(written));
    }
    pending_.clear();
  }

 private:
  static constexpr std::size_t kCapacity = 8192;
  bool immediate_;
  std::string pending_;
};

ConsoleOutput& console_output() {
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

void Field::append_to(std::string& out, std::string_view conversion) const {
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

std::string render(std::string_view text, std::initializer_list<Field> fields) {
  std::string out;
  const Field* next = fields.begin();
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

void show(std::string_view text, std::initializer_list<Field> fields) {
  console_output().send(render(text, fields));
}

void clear_screen() {
  show("%c%c%c%c", {27, 91, 50, 74});
  show("%c%c%c", {27, 91, 72});
}

void show_progress(int index, double value) { show("%d : %22.14e\r", {index, value}); }

void show_progress(int index, double first, double second) {
  show("%d : %22.14e : %22.14e\r", {index, first, second});
}

void flush_console() { console_output().flush(); }

}  // namespace ophryx
