/*
 * Asks the run's questions and turns each reply into a typed value. The typed askers share one
 * loop, `ask`, and differ in the read they pass and in what they do with a refused reply. Replies
 * come from the one reader that `console_replies()` gives, so questions must be put in the order
 * the replies stand there. A caller gets a usable value or the run ends.
 */
#include "common/dialogue.h"

#include <string>

#include "common/replies.h"
#include "common/stop.h"

namespace ophryx {

namespace {

[[noreturn]] void stop_at_end_of_input() {
  write_error_output("The input ended before every question was answered.\r\n");
  stop_program(1);
}

// Asks until `read` gives a value; `refuse` shows why a reply was refused.
template <typename Read, typename Refuse>
auto ask(std::string_view prompt, std::initializer_list<Field> fields, Read read, Refuse refuse) {
  for (;;) {
    show(prompt, fields);
    auto reply = read(console_replies());
    if (reply.value) return *reply.value;
    // Tested before `refuse`: no further reply can come, so asking again would loop for ever.
    if (reply.why == NoReply::end_of_input) stop_at_end_of_input();
    refuse(reply.why);
  }
}

void refuse_number(ReplyReader& replies, std::string_view expected) {
  // Dropped before the next pass of `ask`, which would otherwise meet the same token again.
  replies.drop_token();
  show(expected);
}

}  // namespace

std::int16_t ask_integer(std::string_view prompt, std::initializer_list<Field> fields) {
  return ask(prompt, fields, [](ReplyReader& replies) { return replies.read_integer(); },
             [](NoReply) { refuse_number(console_replies(), "Please type a whole number, such as 128.\n"); });
}

float ask_real(std::string_view prompt, std::initializer_list<Field> fields) {
  return ask(prompt, fields, [](ReplyReader& replies) { return replies.read_real(); },
             [](NoReply why) {
               refuse_number(console_replies(), why == NoReply::out_of_range
                                                    ? "Please type a number of magnitude below 3.4e38.\n"
                                                    : "Please type a number, such as 1, -0.5 or 2.5e3.\n");
             });
}

char ask_letter(std::string_view prompt, std::initializer_list<Field> fields) {
  // A refused letter gets no message; the prompt is simply shown again.
  return ask(prompt, fields, [](ReplyReader& replies) { return replies.read_letter(); }, [](NoReply) {});
}

TableFile& ask_table_file(std::string_view prompt, std::size_t name_limit) {
  const int limit = static_cast<int>(name_limit);
  for (;;) {
    // The inner `ask` settles replies that are no usable word; the outer loop repeats for a name
    // that reads well but whose file cannot be created.
    const std::string name = ask(prompt, {}, [&](ReplyReader& replies) { return replies.read_word(name_limit); },
                                 [&](NoReply) { show("Please type a file name of at most %d characters.\n", {limit}); });
    std::string reason;
    if (TableFile* file = create_table_file(name, reason)) return *file;
    show("Cannot create %s: %s. Please type another name.\n", {std::string_view(name), std::string_view(reason)});
  }
}

}  // namespace ophryx
