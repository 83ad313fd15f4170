/*
 * Turns command-line text into clock times and key events. A key script is cut at its commas, each
 * item at its '@', and the part after that goes through the same time parser that takes a lone
 * time. Key names are looked up in a table first, then read as a single character. The first bad
 * item ends the parse with a message, and the list is sorted only once every item has passed.
 */
#include "capture/script.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "capture/clock.h"

namespace {

struct KeyName {
  const char* name;
  int code;
};

constexpr KeyName kKeyNames[] = {
    {"escape", 27}, {"esc", 27},       {"enter", 13},     {"return", 13},
    {"space", 32},  {"backquote", 96}, {"grave", 96},     {"tab", 9},
    {"pause", kCaptureKeyPause},
};

// Only `a` is lowered, so the names in kKeyNames must be lower case to match.
bool same_name(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A whole number of 1 to 9 decimal digits.
bool digits(std::string_view d, std::int64_t& value) {
  if (d.empty() || d.size() > 9) return false;
  value = 0;
  for (char c : d) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool capture_parse_seconds(const std::string& text, std::int64_t& time) {
  // [minutes:]seconds[.fraction]
  std::string_view s = text;
  std::int64_t minutes = 0;
  const std::size_t colon = s.find(':');
  if (colon != std::string_view::npos) {
    if (!digits(s.substr(0, colon), minutes)) return false;
    s.remove_prefix(colon + 1);
  }
  const std::size_t dot = s.find('.');
  std::int64_t whole = 0;
  if (!digits(s.substr(0, dot), whole)) return false;
  // After a colon the seconds must stay below 60: "1:75" is refused, while "75" alone is 75
  // seconds.
  if (colon != std::string_view::npos && whole >= 60) return false;
  std::int64_t units = 0;
  if (dot != std::string_view::npos) {
    std::string_view frac = s.substr(dot + 1);
    if (frac.size() > 9) frac = frac.substr(0, 9);  // below a nanosecond: nothing to round
    std::int64_t f = 0;
    if (frac.empty() && s.size() == dot + 1) return false;
    // The digit check runs over the whole fraction, not the cut `frac`, so a letter after the
    // ninth digit is still refused.
    if (s.substr(dot + 1).find_first_not_of("0123456789") != std::string_view::npos || !digits(frac, f)) return false;
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < frac.size(); ++i) scale *= 10;
    // Adding half of `scale` rounds to the nearest unit: ".25" gives f = 25 and scale = 100. A
    // result of a full second simply carries into the sum below.
    units = (f * kClockUnitsPerSecond + scale / 2) / scale;
  }
  const std::int64_t seconds = minutes * 60 + whole;
  if (seconds > 24 * 3600) return false;
  // The only write to `time`, after the last check, so a refused text leaves it alone.
  time = seconds * kClockUnitsPerSecond + units;
  return true;
}

// Written by hand, so a name added to kKeyNames must be added here too.
const char* capture_key_help() {
  return "Escape (Esc), Enter (Return), Space, Backquote (Grave, or the\n"
         "                      character `), Tab, Pause, or any single printable\n"
         "                      character (P pauses as Pause does)";
}

bool capture_parse_keys(const std::string& text, std::vector<ScriptedKey>& keys, std::string& error) {
  keys.clear();
  std::string_view rest = text;
  // Only a wholly blank text may lack items; a trailing comma leaves an empty item, which fails
  // for want of an '@'.
  if (trim(rest).empty()) return true;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trim(rest.substr(0, comma));
    // The last '@' splits the item, so "@@5" is the key '@' at 5 seconds.
    const std::size_t at = item.rfind('@');
    if (at == std::string_view::npos) {
      error = "key '" + std::string(item) + "' has no time (write KEY@SECONDS)";
      return false;
    }
    const std::string_view name = trim(item.substr(0, at));
    const std::string_view when = trim(item.substr(at + 1));
    int code = -1;
    for (const KeyName& k : kKeyNames)
      if (same_name(name, k.name)) code = k.code;
    // A single character keeps its case: "p" is 112, "P" is 80.
    if (code < 0 && name.size() == 1 && name[0] > 32 && name[0] < 127) code = static_cast<unsigned char>(name[0]);
    if (code < 0) {
      error = "unknown key '" + std::string(name) + "'";
      return false;
    }
    std::int64_t time = 0;
    if (!capture_parse_seconds(std::string(when), time)) {
      error = "bad time '" + std::string(when) + "' for key '" + std::string(name) + "'";
      return false;
    }
    keys.push_back(ScriptedKey{time, code});
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Keys at the same moment keep the order they were written in.
  std::stable_sort(keys.begin(), keys.end(), [](const ScriptedKey& a, const ScriptedKey& b) { return a.time < b.time; });
  return true;
}
