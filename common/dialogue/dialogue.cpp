#include "common/dialogue/dialogue.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "common/console/replies.h"
#include "common/console/run_state.h"
#include "common/console/stop.h"
#include "common/platform/platform.h"

namespace ophryx {

namespace {

// Ends the prompt's line on the screen before an error line is written there.
void end_the_prompt_line() {
  static const bool on_screen = platform::is_terminal(platform::kOutput);
  if (on_screen) show("\n");
  flush_console();
}

// The question as the error line names it: the prompt without the blank
// lines above it and the pointer after it ("Enter the number of points").
std::string question_of(std::string_view prompt, std::initializer_list<Conversion> fields) {
  const std::string text = render(prompt, fields);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::size_t last = text.find_last_not_of(" \t\r\n-=>:?");
  if (first == std::string::npos || last < first) return "";
  return text.substr(first, last - first + 1);
}

[[noreturn]] void stop_at_end_of_input(std::string_view prompt, std::initializer_list<Conversion> fields) {
  end_the_prompt_line();
  const std::string question = question_of(prompt, fields);
  const std::string& error = console_replies().stream().error();
  const std::string line = std::string(program_name()) +
                           (!error.empty() ? ": cannot read the replies: " + error + " (" + question + ")"
                                           : ": the replies ended before " + quoted(question)) +
                           "\r\n";
  write_error_output(line);
  stop_program(1);
}

// At a terminal, after a refusal: what was typed ahead was meant for the
// questions as they were, so none of it answers the question asked again.
void drop_typed_ahead() {
  if (console_replies().stream().drop_waiting_input()) show("Dropped what was typed after it.\n");
}

[[noreturn]] void stop_at_refused_reply(std::string_view prompt, std::initializer_list<Conversion> fields,
                                        std::string_view reply, std::string_view reason) {
  end_the_prompt_line();
  const std::string line =
      std::string(program_name()) + ": " + quoted(reply) + " " + std::string(reason) + " (" + question_of(prompt, fields) + ")\r\n";
  write_error_output(line);
  stop_program(1);
}

struct Refusal {
  std::string advice;
  std::string reason;
};

// Said of a token that was too long to be read to its end.
std::string rest_unread_words() {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  static_assert(Token::kReadMost % kMiB == 0, "the bound is told in whole MiB");
  return ", and more than " + std::to_string(Token::kReadMost / kMiB) + " MiB: the rest of it is left unread";
}

void refuse(std::string_view prompt, std::initializer_list<Conversion> fields, const Token& token,
            const Refusal& refusal) {
  if (!replies_are_typed()) {
    stop_at_refused_reply(prompt, fields, token.text + (token.cut ? "..." : ""),
                          refusal.reason + (token.rest_unread ? rest_unread_words() : ""));
  }
  show(refusal.advice);
  drop_typed_ahead();
}

// At a terminal, a reply that was typed ahead is shown after its prompt, as
// if typed there, so that the screen shows which answer went to which
// question; one typed after its prompt was echoed by the terminal.
template <typename Reply>
void show_if_typed_ahead(bool was_waiting, const Reply& reply) {
  if (was_waiting && !reply.token.waited && !reply.token.text.empty()) {
    show(escaped(reply.token.text) + (reply.token.cut ? "..." : "") + "\n");
  }
}

// Asks until `read` gives a value that `check` does not refuse.
template <typename Read, typename Explain, typename Check>
auto ask(std::string_view prompt, std::initializer_list<Conversion> fields, Read read, Explain explain, Check check) {
  for (;;) {
    const bool was_waiting = replies_are_typed() && console_replies().stream().has_waiting_input();
    show(prompt, fields);
    auto reply = read(console_replies());
    show_if_typed_ahead(was_waiting, reply);
    if (reply.value) {
      const std::optional<Refusal> refusal = check(*reply.value);
      if (!refusal) return *reply.value;
      refuse(prompt, fields, reply.token, *refusal);
      continue;
    }
    if (reply.why == NoReply::end_of_input) stop_at_end_of_input(prompt, fields);
    refuse(prompt, fields, reply.token, explain(reply.why));
  }
}

const auto kAnyValue = [](const auto&) { return std::optional<Refusal>(); };

Refusal too_long_number() {
  const std::string most = "at most " + std::to_string(Token::kKept) + " characters";
  return {"Please type a number of " + most + ".\n", "is longer than " + most.substr(8)};
}

Refusal integer_refusal(NoReply why) {
  if (why == NoReply::out_of_range) {
    const std::string range = "from " + std::to_string(kLeastInteger) + " to " + std::to_string(kGreatestInteger);
    return {"Please type a whole number " + range + ".\n", "is not a whole number " + range};
  }
  if (why == NoReply::too_long) return too_long_number();
  return {"Please type a whole number, such as 128.\n", "is not a whole number"};
}

Refusal real_refusal(NoReply why) {
  if (why == NoReply::out_of_range) {
    const std::string most = "of magnitude at most " + largest_real_text();
    return {"Please type a number " + most + ".\n", "is not a number " + most};
  }
  if (why == NoReply::too_long) return too_long_number();
  return {"Please type a number, such as 1, -0.5 or 2.5e3.\n", "is not a number"};
}

}  // namespace

std::int16_t ask_integer(std::string_view prompt, std::initializer_list<Conversion> fields, const IntegerRule* rule) {
  return ask(
      prompt, fields, [](ReplyReader& replies) { return replies.read_integer(); }, integer_refusal,
      [rule](std::int16_t value) -> std::optional<Refusal> {
        if (rule == nullptr || rule->holds(value)) return std::nullopt;
        return Refusal{rule->advice, rule->reason};
      });
}

float ask_real(std::string_view prompt, std::initializer_list<Conversion> fields) {
  return ask(prompt, fields, [](ReplyReader& replies) { return replies.read_real(); }, real_refusal, kAnyValue);
}

char ask_letter(std::string_view prompt, std::initializer_list<Conversion> fields) {
  return ask(
      prompt, fields, [](ReplyReader& replies) { return replies.read_letter(); },
      [](NoReply) { return Refusal{"Please type a single character.\n", "is not a single character"}; }, kAnyValue);
}

TableFile& ask_table_file(Tables& tables, std::string_view prompt, std::size_t name_limit) {
  const std::string limit = std::to_string(name_limit);
  std::string last_read;
  // The limit counts bytes, which are characters only in ASCII: a name with
  // characters of several bytes (UTF-8) is told of bytes.
  const auto too_long = [&](NoReply) {
    const bool ascii = std::all_of(last_read.begin(), last_read.end(),
                                   [](char byte) { return static_cast<unsigned char>(byte) <= 0x7F; });
    const std::string unit = ascii ? " characters" : " bytes";
    return Refusal{"Please type a file name of at most " + limit + unit + ".\n", "is longer than " + limit + unit};
  };
  for (;;) {
    const std::string name = ask(
        prompt, {},
        [&](ReplyReader& replies) {
          auto reply = replies.read_word(name_limit);
          last_read = reply.token.text;
          return reply;
        },
        too_long, [](const std::string& typed) -> std::optional<Refusal> {
          // Only the arguments can give an empty word: no file has that name.
          if (typed.empty()) return Refusal{"Please type a file name.\n", "is not a file name"};
          return std::nullopt;
        });
    std::string reason;
    if (TableFile* file = tables.create(name, reason)) return *file;
    refuse(prompt, {}, Token{name},
           {"Cannot create " + escaped(name) + ": " + escaped(reason) + ". Please type another name.\n",
            "cannot be created: " + escaped(reason)});
  }
}

bool replies_are_typed() {
  static const bool terminal = platform::is_terminal(platform::kInput);
  return terminal && !console_replies().reads_list();
}

void refuse_unless_typed(std::string_view prompt, std::initializer_list<Conversion> fields, std::string_view reply,
                         std::string_view reason) {
  if (!replies_are_typed()) stop_at_refused_reply(prompt, fields, reply, reason);
  drop_typed_ahead();
}

void remark_if_typed(std::string_view text, std::initializer_list<Conversion> fields) {
  if (replies_are_typed()) show(text, fields);
}

}  // namespace ophryx
