#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ophryx {

// The value of one conversion of a console text, as printf takes it: "%d"
// and "%c" take an integer (for "%c" its character code), "%22.14e" a
// double, "%s" a text.
class Conversion {
 public:
  Conversion(int integer) : kind_(Kind::integer), integer_(integer) {}
  Conversion(double real) : kind_(Kind::real), real_(real) {}
  Conversion(std::string_view text) : kind_(Kind::text), text_(text) {}

  void append_to(std::string& out, std::string_view conversion) const;

 private:
  enum class Kind { integer, real, text };
  Kind kind_;
  int integer_ = 0;
  double real_ = 0.0;
  std::string_view text_;
};

// The bytes that `show` sends for `text`: fields replaced in order, every LF
// sent as CR LF, a lone CR left alone.
std::string render(std::string_view text, std::initializer_list<Conversion> fields = {});

// Writes `text` to the console. On a terminal it is on the screen when this
// returns; into a file or pipe it may be collected until `flush_console`.
void show(std::string_view text, std::initializer_list<Conversion> fields = {});

// Erases the screen and homes the cursor (ECMA-48 ESC [ 2 J, then ESC [ H).
void clear_screen();

// The progress line of a pass, rewritten in place: "%d : %22.14e\r", or with
// two values "%d : %22.14e : %22.14e\r".
void show_progress(int index, double value);
void show_progress(int index, double first, double second);

// Hands every collected byte of console output over to the system.
void flush_console();

// From now on every console text above (the screen clear, the banner, the
// prompts, the progress lines, the closing text) is dropped: for a run
// whose replies are its arguments, which writes nothing but its errors and
// results.
void make_console_quiet();

// A console text that tells why the run ends early: shown as by `show`, or,
// when the console is quiet, written on the error output without the line
// ends around it, as one CR LF-ended line.
void show_early_end(std::string_view text);

// Writes `text` on the standard output at once, unchanged, quiet or not:
// what the run was asked for (the help, the version, the lines of a check).
void write_result(std::string_view text);

// Writes `text` on the error output at once, unchanged.
void write_error_output(std::string_view text);

// `text` with quotes, backslashes and every byte that is not printable ASCII
// escaped (ESC as \033), so that a message shows exactly what was typed and
// sends no control sequence to the terminal.
std::string escaped(std::string_view text);

// The same, in double quotes.
std::string quoted(std::string_view text);

}  // namespace ophryx
