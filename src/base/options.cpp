/*
 * Reads a command line one word at a time. option_scan copies the words into an OptionScan, and
 * each option_next call advances its next index and fills a fresh ScannedWord, looking the option
 * up in the caller's table. Mistakes go to usage_error, which does not return, so the code after
 * such a call can rely on the condition it tested.
 */
#include "base/options.h"

#include <cstdio>
#include <cstdlib>

namespace {

const OptionSpec* find_long(const OptionScan& scan, std::string_view name) {
  for (const OptionSpec& s : scan.specs)
    if (name == s.name) return &s;
  return nullptr;
}

const OptionSpec* find_short(const OptionScan& scan, char name) {
  for (const OptionSpec& s : scan.specs)
    if (s.short_name != 0 && s.short_name == name) return &s;
  return nullptr;
}

}  // namespace

OptionScan option_scan(const char* program, std::span<const OptionSpec> specs, int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return option_scan(program, "", specs, std::move(words));
}

OptionScan option_scan(const char* program, std::string context, std::span<const OptionSpec> specs,
                       std::vector<std::string> words) {
  OptionScan scan;
  scan.program = program;
  scan.context = std::move(context);
  // Only a view of the table is kept, and ScannedWord::option points into it, so the caller's
  // array must outlive both.
  scan.specs = specs;
  scan.words = std::move(words);
  return scan;
}

bool option_next(OptionScan& scan, ScannedWord& word) {
  word = ScannedWord{};
  if (scan.next >= scan.words.size()) return false;
  std::string arg = scan.words[scan.next++];
  if (arg == "--") {
    // Everything after it is a plain word; the marker itself is not one.
    scan.specs = {};
    return option_next(scan, word);
  }
  // An empty specs, as left by the "--" marker, turns off both option forms and the error below,
  // so dashed words pass as plain text.
  const bool is_long = arg.size() > 2 && arg.starts_with("--") && !scan.specs.empty();
  const bool is_short = !is_long && arg.size() == 2 && arg[0] == '-' && arg[1] != '-' && !scan.specs.empty();
  if (!is_long && !is_short) {
    // Letters cannot be bundled: "-ab" is neither form and is refused here, while a lone "-" goes
    // through as text.
    if (arg.size() > 1 && arg[0] == '-' && !scan.specs.empty()) usage_error(scan, "unknown option '" + arg + "'");
    word.text = std::move(arg);
    return true;
  }
  if (is_long) {
    // Only the first '=' splits, so "--out=a=b" gives the value "a=b", and "--out=" counts as
    // having an empty value.
    const std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      word.value = arg.substr(eq + 1);
      word.has_value = true;
      arg.resize(eq);
    }
    word.option = find_long(scan, std::string_view(arg).substr(2));
  } else {
    word.option = find_short(scan, arg[1]);
  }
  word.text = arg;
  if (word.option == nullptr) usage_error(scan, "unknown option '" + arg + "'");
  switch (word.option->value) {
    case OptionValue::None:
      if (word.has_value) usage_error(scan, "option '" + arg + "' takes no value");
      break;
    case OptionValue::Required:
      if (!word.has_value) {
        if (scan.next >= scan.words.size()) usage_error(scan, "option '" + arg + "' needs a value");
        // The next word is taken whatever it looks like, even when it starts with a dash.
        word.value = scan.words[scan.next++];
        word.has_value = true;
      }
      break;
    case OptionValue::Optional:
      break;
  }
  return true;
}

bool option_is(const ScannedWord& word, std::string_view name) {
  return word.option != nullptr && name == word.option->name;
}

void usage_error(const OptionScan& scan, const std::string& reason) {
  std::fprintf(stderr, "%s: %s%s\nTry '%s --help' for more information.\n", scan.program, scan.context.c_str(),
               reason.c_str(), scan.program);
  std::exit(kUsageErrorStatus);
}

bool parse_whole_number(std::string_view text, int low, int high, int& value) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot overflow;
  // leading zeros count towards the nine.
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
