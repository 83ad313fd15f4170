// The programs' command lines: one scanner for long options (--name,
// --name=value, --name value), their one-letter aliases (-o value) and plain
// words, and one style of usage error.
//
// A mistake on the command line ends the program through usage_error: one
// line "PROGRAM: [CONTEXT]REASON", one line pointing to --help, status 2.
// The whole help is printed only when asked for.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr int kUsageErrorStatus = 2;

enum class OptionValue {
  None,      // a switch: --window
  Required,  // --out DIR or --out=DIR
  Optional,  // --stats or --stats=csv (a value only after '=')
};

struct OptionSpec {
  const char* name;        // the long name without its dashes: "out"
  char short_name;         // 'o' for -o, or 0
  OptionValue value;
};

struct OptionScan {
  const char* program;             // "tulm-capture": starts every message
  std::string context;             // put before the reason: "build: " (may be empty)
  std::span<const OptionSpec> specs;
  std::vector<std::string> words;  // what is left to scan
  std::size_t next = 0;
};

// One word of the command line as the scanner read it.
struct ScannedWord {
  const OptionSpec* option = nullptr;  // null for a plain word
  std::string text;                    // the option as written (without "=value"), or the plain word
  std::string value;                   // the option's value
  bool has_value = false;
};

// A scan of argv[1..argc-1].
OptionScan option_scan(const char* program, std::span<const OptionSpec> specs, int argc, char** argv);
// A scan of words already split off (a command's own words).
OptionScan option_scan(const char* program, std::string context, std::span<const OptionSpec> specs,
                       std::vector<std::string> words);

// The next option or plain word; false when all are read. An unknown option,
// a missing value or a value given to a switch ends through usage_error. A
// word "-" is a plain word; after "--" every word is plain.
bool option_next(OptionScan& scan, ScannedWord& word);

// Whether `word` is the option of long name `name`.
bool option_is(const ScannedWord& word, std::string_view name);

// Prints "PROGRAM: CONTEXTREASON" and "Try 'PROGRAM --help' for more
// information." on standard error and ends with status 2.
[[noreturn]] void usage_error(const OptionScan& scan, const std::string& reason);

// A whole number of decimal digits only (no sign, no spaces), low..high.
// Leaves `value` alone and returns false for anything else.
bool parse_whole_number(std::string_view text, int low, int high, int& value);
