/*
 * Turns a file name into a C identifier in three steps: it cuts off the folders, replaces
 * unsuitable bytes, then tests whether the outcome needs a prefix. Different files can get the
 * same name, as "a-b" and "a_b" do.
 */
#include "common/value_text/c_name.h"

#include <algorithm>
#include <array>

namespace ophryx {
namespace {

// The keywords of C (to C23) and C++ (to C++23) that do not start with '_'
// (those are prefixed anyway), and the alternative tokens of C++, sorted.
constexpr std::array<std::string_view, 95> kKeywords = {
    "alignas",
    "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char16_t", "char32_t", "char8_t", "class", "co_await", "co_return", "co_yield", "compl",
    "concept", "const", "const_cast", "consteval", "constexpr", "constinit", "continue", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
    "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace",
    "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected",
    "public", "register", "reinterpret_cast", "requires", "restrict", "return", "short", "signed",
    "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this",
    "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "typeof", "typeof_unqual",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
};
// The binary search below needs this order. An array size larger than the list would leave empty
// entries at the end, which fail here too.
static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));

// Plain ASCII ranges, so the locale has no say and each byte of a multibyte character is judged
// alone.
bool can_stand_in_a_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string c_name_of_file(std::string_view file_name) {
  const std::size_t folder_end = file_name.find_last_of("/\\");
  if (folder_end != std::string_view::npos) file_name.remove_prefix(folder_end + 1);
  std::string name(file_name);
  std::replace_if(name.begin(), name.end(), [](char c) { return !can_stand_in_a_name(c); }, '_');
  // Tested after the replacement, so "-1.h" becomes "_1_h" and then "table__1_h", while "int.h" is
  // no longer a keyword. The test for an empty name, as "tables/" leaves, comes before name[0] is
  // read and gives "table_".
  const bool prefixed = name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '_' ||
                        std::binary_search(kKeywords.begin(), kKeywords.end(), std::string_view(name));
  return prefixed ? "table_" + name : name;
}

}  // namespace ophryx
