// What the programs' command lines share.
#pragma once

#include <string_view>

// A whole number of decimal digits only (no sign, no spaces), low..high.
// Leaves `value` alone and returns false for anything else.
inline bool parse_whole_number(std::string_view text, int low, int high, int& value) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}
