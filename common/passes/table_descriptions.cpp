/*
 * Composes table descriptions by joining a formula to its index range, and separately turns
 * numbers into text.
 */
#include "common/passes/table_descriptions.h"

#include <charconv>

namespace ophryx {

std::string index_range(int count, char index) {
  const std::string name(1, index);
  if (count <= 0) return "no " + name;
  if (count == 1) return name + " = 0";
  return name + " = 0..." + std::to_string(count - 1);
}

std::string twiddle_description(bool cosine, std::int16_t half, std::int16_t count) {
  return std::string(cosine ? "cos" : "sin") + "(2*pi*i/" + std::to_string(half) + "), " + index_range(count);
}

template <class T>
std::string shortest(T value) {
  // Room enough for either type: the longest double, such as -2.2250738585072014e-308, takes 24
  // characters, so to_chars cannot run out.
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

// Not widened to double, where 0.1f would become "0.10000000149011612".
std::string shortest_text(float value) { return shortest(value); }
std::string shortest_text(double value) { return shortest(value); }

}  // namespace ophryx
