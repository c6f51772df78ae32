#pragma once

#include <cstdint>
#include <string>

namespace ophryx {

// What the tables of sines and cosines hold, in the words that a C array's
// second line gives them: a formula in ASCII, then the index range.

// "i = 0...255"; "i = 0" for one entry, "no i" for none.
std::string index_range(int count, char index = 'i');

// A twiddle table of the radix-2 programs: "cos(2*pi*i/512), i = 0...255".
std::string twiddle_description(bool cosine, std::int16_t half, std::int16_t count);

// A number as the shortest text that reads back as the same float or
// double: "0.1", "3.14159265359".
std::string shortest_text(float value);
std::string shortest_text(double value);

}  // namespace ophryx
