/*
 * Turns a program's arguments into the options and replies of one run, and builds the help text.
 * Words are sorted in one pass: replies and placement options are collected, while the other
 * options are acted on or noted at once. The rules that join several options are checked after the
 * pass, so options may come in any order. A fault ends the run with status 2, before the console
 * is made quiet and the replies are handed to the console's reader. The usage, the list of
 * questions and the check for surplus replies all draw on the same CommandLine, which the program
 * supplies.
 */
#include "common/dialogue/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <optional>
#include <string>

#include "common/console/console.h"
#include "common/console/replies.h"
#include "common/console/stop.h"
#include "common/dialogue/exit_statuses.h"
#include "common/tables/table_file.h"
#include "common/value_text/table_format.h"

namespace ophryx {

namespace {

// Each prefix includes its "=", so the value is whatever follows the prefix's length, and a bare
// "--format" matches none of them and is refused as unknown.
constexpr std::string_view kFormatOption = "--format=";
constexpr std::string_view kToleranceOption = "--tolerance=";
constexpr std::string_view kSectionOption = "--section=";
constexpr std::string_view kAlignOption = "--align=";
constexpr std::string_view kLinkageOption = "--linkage=";
constexpr std::uint32_t kMostAlignment = std::uint32_t{1} << 28;  // what ELF objects hold

// The help after the usage lines and the program's questions, up to the
// account of --format; "PROGRAM" stands for the program's name.
constexpr std::string_view kHowRepliesAreGiven =
    "The replies are given in one of three ways:\n"
    "  the dialogue   PROGRAM without arguments asks each question in turn; at a\n"
    "                 terminal a reply that cannot be used is asked for again;\n"
    "  a script       the replies piped in or read from a file, words separated\n"
    "                 by blanks or line ends (send the console to /dev/null);\n"
    "                 the first reply that cannot be used ends the run;\n"
    "  the arguments  one argument per reply, in the order asked, taken as a\n"
    "                 script's; a file name may hold blanks; nothing is read,\n"
    "                 and nothing but errors and results is written; every\n"
    "                 reply is checked first, and the tables take their names\n"
    "                 only once all are written, so an early end leaves every\n"
    "                 name as it was.\n"
    "Only words that start with -- are options, and -- ends them: -3 is a reply.\n"
    "\n"
    "Options:\n"
    "  --check    write no file: compare each named file with the table that\n"
    "             the replies give, and tell for each whether it matches or\n"
    "             how it differs, by the gravest kind it shows: (line ends),\n"
    "             (text only) where every value is the run's, (values) with\n"
    "             the largest difference in units in the last place and\n"
    "             against the table's largest magnitude, (shorter), (longer),\n"
    "             (not a number) or (unreadable)\n"
    "  --tolerance=X\n"
    "             with --check, a table whose values all lie within X of\n"
    "             the run's, relative to the table's largest magnitude (as\n"
    "             FFT errors are measured), and whose lines or entries are as\n"
    "             many, is \"within X\" and passes; line ends, text only and\n"
    "             a C array's first line (what made it) pass too\n"
    "  --format=NAME\n";

// The rest of --format's lines, filled under kOptionIndent after the
// formats' list.
constexpr std::string_view kFormatsThen =
    "; all from the same doubles. A table in any but text is written whole under a new name, and takes its name "
    "only when it is complete; without replies as arguments the replies are asked for or read as without options";
// The column where the accounts start in the hand-set option texts: two blanks, "--check" and four
// more blanks make 13. Change it together with those texts, or the filled lines of --format stand
// out of line.
constexpr std::size_t kOptionIndent = 13;

// Follows straight on the filled --format lines, which end with a line end, so it can begin with
// an option's own indent.
constexpr std::string_view kLastOptions =
    "  --section=NAME, --align=BYTES\n"
    "             for the C formats: put each array in the linker section\n"
    "             NAME, aligned to BYTES (a power of two), where GCC or Clang\n"
    "             compiles it\n"
    "  --linkage=extern\n"
    "             for the C formats: declare each array in every unit and\n"
    "             define it in the one that defines OPHRYX_TABLES_DEFINE\n"
    "             before it includes the header (static, the default: a copy\n"
    "             in each unit)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --list-files\n"
    "             write no file: check the replies, given as arguments, and\n"
    "             write the name of each file that they name, one to a line\n"
    "             (LF-ended), for a build system that must know them first\n"
    "  --         end the options\n"
    "\n";

// Joined in help_text before with_name runs, so PROGRAM here becomes the program's name too.
constexpr std::string_view kManualPage = "Manual page: man PROGRAM\n";

// `words` filled into lines of at most 72 characters, each after `indent`
// blanks.
std::string filled(const std::string& words, std::size_t indent) {
  // The width counts the indent as well: at an indent of 13, a line has 59 characters left for
  // words.
  constexpr std::size_t kWidth = 72;
  const std::string blanks(indent, ' ');
  std::string text;
  std::string line;
  for (std::size_t at = 0; at < words.size();) {
    std::size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(at, end - at);
    // The extra 1 is the blank before the word. At an indent of 13 with 50 characters in the line,
    // a word of 8 still fits (13 + 50 + 1 + 8 = 72) and one of 9 starts a new line. An empty line
    // takes a word of any length, so a word too long for the width stands alone, unbroken.
    if (!line.empty() && indent + line.size() + 1 + word.size() > kWidth) {
      text += blanks + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // Steps over the blank. After the last word this is one past the size, which ends the loop.
    at = end + 1;
  }
  // The loop writes a line out only when the next word does not fit, so the last one is still
  // pending here.
  return text + blanks + line + "\n";
}

// "write each table as NAME: text (the default, ...), ...; all from the
// same doubles. ...", from the one list of formats.
std::string format_option_text() {
  // kFormatsThen begins with ";" and no blank, so that it closes the list of formats without a
  // gap.
  return filled("write each table as NAME: " + table_formats_described() + std::string(kFormatsThen), kOptionIndent);
}

// "Exit status: 0 done ...; 1 ...", filled into lines.
std::string exit_statuses_text() {
  std::string words = "Exit status:";
  for (std::size_t i = 0; i < std::size(kExitStatuses); ++i) {
    words += " " + std::string(kExitStatuses[i].statuses) + " " + std::string(kExitStatuses[i].meaning);
    // A semicolon follows each status but the last, which gets the full stop.
    words += i + 1 < std::size(kExitStatuses) ? ";" : ".";
  }
  return filled(words, 0);
}

// Replaces each "PROGRAM" of `text` with `name`.
std::string with_name(std::string_view text, std::string_view name) {
  constexpr std::string_view kPlaceholder = "PROGRAM";
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(kPlaceholder, at);
    // When no placeholder is left, next is npos and the count is huge; substr cuts it to the end
    // of the text, so the tail is copied before the return.
    out += text.substr(at, next - at);
    if (next == std::string_view::npos) return out;
    out += name;
    // The search goes on in the text behind the placeholder, not in what was inserted, so a name
    // that itself holds "PROGRAM" is not replaced again.
    at = next + kPlaceholder.size();
  }
}

// The replies as the usage names them: "POINTS COS SIN HALF-COS HALF-SIN".
std::string usage_words(std::span<const Question> questions) {
  std::string words;
  for (const Question& question : questions) {
    if (!words.empty()) words += ' ';
    // A repeated question with the word NAME is shown as "[NAME ...]".
    words += question.repeated ? "[" + std::string(question.word) + " ...]" : std::string(question.word);
  }
  return words;
}

// One question of the help's list: its word, then its account, every line
// of which starts in the same column.
std::string list_entry(const Question& question, std::size_t word_width) {
  // The column of the accounts: two leading blanks plus the word width. With a width of 10,
  // accounts start after 12 characters.
  const std::string indent(2 + word_width, ' ');
  std::string entry = "  " + std::string(question.word);
  // Pads the word up to that column: "  POINTS" has 8 characters, so a width of 10 adds 4 blanks.
  // A word that reaches the column or passes it still gets one blank, and the subtraction, which
  // is unsigned, is not made then.
  entry.append(entry.size() < indent.size() ? indent.size() - entry.size() : 1, ' ');
  for (std::size_t at = 0;;) {
    const std::size_t end = question.account.find('\n', at);
    entry += question.account.substr(at, end - at);
    entry += '\n';
    if (end == std::string_view::npos) return entry;
    // Added only when another line follows, so the last line of an account leaves no trailing
    // blanks.
    entry += indent;
    at = end + 1;
  }
}

std::string list_of_questions(const CommandLine& command_line) {
  std::string list = "Asks, in this order:\n";
  for (const Question& question : command_line.questions) list += list_entry(question, command_line.word_width);
  const std::string limit = std::to_string(command_line.name_limit);
  return list + "A file name has at most " + limit + " bytes: " + limit + " characters of ASCII, fewer of others.\n";
}

// Does not return, and callers rely on that: placement_of, for one, reads its optional right after
// a failed check would have ended here.
[[noreturn]] void stop_for_usage(std::string_view name, const std::string& problem) {
  write_error_output(std::string(name) + ": " + problem + "; try " + quoted(std::string(name) + " --help") + "\r\n");
  stop_program(2);
}

// `text`: CR LF-ended lines.
[[noreturn]] void answer_and_end(const std::string& text) {
  write_result(text);
  stop_program(0);
}

// The value of --tolerance=X: a finite number of 0 or more, nothing else.
std::optional<double> tolerance_of(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must take up the whole text, so "1e-6x" is refused, and so is a value too large for
  // a double, which from_chars reports as an error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan", so these have to be turned away separately.
  if (!std::isfinite(value) || value < 0.0) return std::nullopt;
  return value;
}

// A section name as a linker takes it within quotes: letters, digits and
// . _ - $, of at most 64 bytes.
bool is_section_name(std::string_view text) {
  // Spelled out as ASCII ranges, so the answer does not depend on the locale.
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '$';
  };
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), allowed);
}

// The value of --align=BYTES: a power of two from 1 to kMostAlignment,
// in decimal digits only.
std::optional<std::uint32_t> alignment_of(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text[0] == '+' || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A power of two has a single bit set, which value - 1 clears: 64 & 63 is 0, while 48 & 47 is
  // 32. Zero would pass that test, so it is refused first.
  if (value == 0 || value > kMostAlignment || (value & (value - 1)) != 0) return std::nullopt;
  return value;
}

// The placement of the C arrays, as the options give it.
CArrayPlacement placement_of(std::string_view name, const std::vector<std::string>& options) {
  // Starts from the defaults of CArrayPlacement. When an option is given twice the later one wins,
  // but the earlier one must be valid too.
  CArrayPlacement placement;
  for (const std::string& word : options) {
    if (word.starts_with(kSectionOption)) {
      placement.section = word.substr(kSectionOption.size());
      if (!is_section_name(placement.section)) {
        stop_for_usage(name, "the section " + quoted(placement.section) +
                                 " is not a name of at most 64 letters, digits, '.', '_', '-' or '$'");
      }
    } else if (word.starts_with(kAlignOption)) {
      const std::string bytes = word.substr(kAlignOption.size());
      const std::optional<std::uint32_t> align = alignment_of(bytes);
      if (!align) {
        stop_for_usage(name, "the alignment " + quoted(bytes) + " is not a power of two from 1 to " +
                                 std::to_string(kMostAlignment));
      }
      placement.align = *align;
    } else {
      // No prefix test is needed here, because take_command_line collects words with just three
      // prefixes and the other two are handled above. A fourth placement option needs its own
      // branch before this one.
      const std::string linkage = word.substr(kLinkageOption.size());
      if (linkage != "extern" && linkage != "static") {
        stop_for_usage(name, "the linkage " + quoted(linkage) + " is neither extern nor static");
      }
      placement.extern_linkage = linkage == "extern";
    }
  }
  return placement;
}

// Placement is for the C formats only.
void refuse_misplaced_placement(std::string_view name, const std::vector<std::string>& options,
                                std::optional<TableFormat> format) {
  // Without --format there is no format to test, so placement options are refused then as well.
  if (options.empty() || (format && is_c_array(*format))) return;
  // Names the first placement option without its value: "--align=64" is told as "--align".
  const std::string option = options.front().substr(0, options.front().find('=') );
  stop_for_usage(name, option + " is for the C formats: --format=" + c_array_format_names());
}

void refuse_unasked(std::string_view name, const CommandLine& command_line, const std::vector<std::string>& replies) {
  const std::optional<std::size_t> extra = command_line.first_unasked(replies);
  if (!extra) return;
  // The index counts from 0 and the message from 1: with five questions and six replies, the index
  // is 5 and the message says "reply 6 of 6".
  stop_for_usage(name, "too many arguments: the questions end before " + quoted(replies[*extra]) + ", reply " +
                           std::to_string(*extra + 1) + " of " + std::to_string(replies.size()));
}

}  // namespace

std::size_t word_width_for(std::initializer_list<std::span<const Question>> questions) {
  std::size_t longest = 0;
  for (std::span<const Question> some : questions) {
    for (const Question& question : some) longest = std::max(longest, question.word.size());
  }
  // The 2 keeps at least two blanks between the longest word and its account. For a longest word
  // of 8 letters the width is 10.
  return longest + 2;
}

std::function<std::optional<std::size_t>(std::span<const std::string>)> always_asks(std::size_t count) {
  return [count](std::span<const std::string> replies) {
    // Replies 0 to count - 1 have a question, so the first surplus one has the index count. Too
    // few replies are not refused here; the run finds that out when it asks for the next one.
    return replies.size() > count ? std::optional<std::size_t>(count) : std::nullopt;
  };
}

std::string help_text(std::string_view name, const CommandLine& command_line) {
  const std::string program(name);
  const std::string usage = "Usage: " + program + "\n" +
                            "       " + program + " [--check [--tolerance=X]] [--format=NAME] [--] " + usage_words(command_line.questions) + "\n" +
                            "       " + program + " --help\n" +
                            "       " + program + " --version\n" +
                            "       " + program + " --list-files [--format=NAME] [--] " + usage_words(command_line.questions) + "\n";
  // Only the part after the list of questions goes through with_name; the usage already holds the
  // name, and an account that said PROGRAM would keep the word.
  return render(usage + "\n" + list_of_questions(command_line) + "\n" +
                with_name(std::string(kHowRepliesAreGiven) + format_option_text() + std::string(kLastOptions) +
                              exit_statuses_text() + "\n" + std::string(kManualPage),
                          name));
}

TableOptions take_command_line(std::string_view name, const CommandLine& command_line,
                               std::vector<std::string> arguments) {
  TableOptions made;
  // Leaves the console and its replies untouched, so the dialogue runs with the default options.
  if (arguments.empty()) return made;
  std::vector<std::string> replies;
  bool check = false;
  std::optional<TableFormat> format;
  std::optional<std::string> tolerance;
  std::vector<std::string> placement_options;
  bool options = true;
  for (std::string& word : arguments) {
    // Once "--" was seen, each later word is a reply, even "--help" or a second "--".
    if (!options || word.rfind("--", 0) != 0) {
      replies.push_back(std::move(word));
    } else if (word == "--") {
      options = false;
    } else if (word == "--help") {
      // Acts at once: words after it are not looked at, but a faulty option before it has already
      // ended the run with status 2.
      answer_and_end(help_text(name, command_line));
    } else if (word == "--version") {
      answer_and_end(std::string(name) + " (" OPHRYX_PACKAGE ") " OPHRYX_VERSION "\r\n");
    } else if (word == "--list-files") {
      made.list_files = true;
    } else if (word == "--check") {
      check = true;
    } else if (word.starts_with(kFormatOption)) {
      const std::string named = word.substr(kFormatOption.size());
      format = table_format_named(named);
      if (!format) stop_for_usage(name, "unknown format " + quoted(named) + ": " + table_format_names());
    } else if (word.starts_with(kToleranceOption)) {
      // The text is kept beside its value, because Tolerance takes both.
      tolerance = word.substr(kToleranceOption.size());
      if (!tolerance_of(*tolerance)) {
        stop_for_usage(name, "the tolerance " + quoted(*tolerance) + " is not a number of 0 or more");
      }
    } else if (word.starts_with(kSectionOption) || word.starts_with(kAlignOption) || word.starts_with(kLinkageOption)) {
      // Set aside until the whole line is read, since the --format that allows them may come
      // later.
      placement_options.push_back(std::move(word));
    } else {
      // Options without a value must match exactly, so "--check=1" ends up here.
      stop_for_usage(name, "unknown option " + quoted(word));
    }
  }
  if (tolerance && !check) stop_for_usage(name, "--tolerance is for --check only");
  // Goes before placement_of, so an option that does not suit the format is reported as such even
  // when its value is also bad.
  refuse_misplaced_placement(name, placement_options, format);
  made.placement = placement_of(name, placement_options);
  refuse_unasked(name, command_line, replies);
  if (made.list_files && replies.empty()) stop_for_usage(name, "--list-files needs the replies as arguments");
  if (format) made.format = *format;
  // The value was checked when the option was read, so this second reading gives a number.
  if (tolerance) made.tolerance = Tolerance{*tolerance_of(*tolerance), *tolerance};
  // With a format but no replies, the replies come as without options.
  if (format && replies.empty() && !check) return made;
  make_console_quiet();
  made.check = check;
  made.aside = !check;  // a build trusts a name: it holds the old table or the whole new one
  // From here on replies_are_typed is false even at a terminal, so a reply that cannot be used
  // ends the run instead of being asked for again.
  console_replies().take_from_list(std::move(replies));
  return made;
}

}  // namespace ophryx
