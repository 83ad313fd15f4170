/*
 * Checks the command line scanner and the whole-number parser. scan_all runs a word list through
 * option_scan and option_next and records what each step yields, so a test can compare the
 * sequence with a table. Mistakes end the process, so those cases run as death tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"

namespace {

// A short name of 0 means the option has only its long form.
constexpr OptionSpec kSpecs[] = {
    {"out", 'o', OptionValue::Required},
    {"window", 0, OptionValue::None},
    {"stats", 0, OptionValue::Optional},
};

// Holds copies, because the scanner reuses one ScannedWord for every step.
struct Seen {
  std::string name;  // the option's long name, or "" for a plain word
  std::string text, value;
  bool has_value;
};

// The words must be free of mistakes, since one would end the test process. A null option marks a
// plain word and is recorded as an empty name.
std::vector<Seen> scan_all(std::vector<std::string> words) {
  OptionScan scan = option_scan("prog", "", kSpecs, std::move(words));
  std::vector<Seen> seen;
  for (ScannedWord w; option_next(scan, w);)
    seen.push_back({w.option ? w.option->name : "", w.text, w.value, w.has_value});
  return seen;
}

TEST(OptionsTest, EveryFormOfAnOptionAndPlainWords) {
  // Fourteen words give eleven entries: "a" and "c" are taken as values, and the first "--" yields
  // nothing. "--out=" still has a value, an empty one, while a bare "--stats" has none.
  const std::vector<Seen> seen =
      scan_all({"--out", "a", "--out=b", "-o", "c", "--out=", "--window", "--stats", "--stats=csv", "word", "-",
                "--", "--window", "-o"});
  const std::vector<Seen> want = {
      {"out", "--out", "a", true},       {"out", "--out", "b", true},   {"out", "-o", "c", true},
      {"out", "--out", "", true},        {"window", "--window", "", false}, {"stats", "--stats", "", false},
      {"stats", "--stats", "csv", true}, {"", "word", "", false},       {"", "-", "", false},
      // After "--" every word is plain.
      {"", "--window", "", false},       {"", "-o", "", false},
  };
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].name, want[i].name);
    EXPECT_EQ(seen[i].text, want[i].text);
    EXPECT_EQ(seen[i].value, want[i].value);
    EXPECT_EQ(seen[i].has_value, want[i].has_value);
  }
}

TEST(OptionsTest, AMistakeIsOneLineAndAPointerToTheHelpWithStatus2) {
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "prog: build: unknown option '--bogus'\nTry 'prog --help' for more information.\n"},
      {{"-x"}, "prog: build: unknown option '-x'\n"},
      {{"-window"}, "prog: build: unknown option '-window'\n"},
      {{"--out"}, "prog: build: option '--out' needs a value\n"},
      {{"-o"}, "prog: build: option '-o' needs a value\n"},
      {{"--window=yes"}, "prog: build: option '--window' takes no value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    // A scan that finds no mistake reaches exit(0), so the status check fails instead of the child
    // running on.
    EXPECT_EXIT(
        {
          OptionScan scan = option_scan("prog", "build: ", kSpecs, c.words);
          for (ScannedWord w; option_next(scan, w);) {
          }
          std::exit(0);
        },
        testing::ExitedWithCode(kUsageErrorStatus), testing::HasSubstr(c.message));
  }
}

TEST(OptionsTest, WholeNumbersOnlyInTheirRange) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"0", true, 0},     {"100", true, 100}, {"007", true, 7},  {"101", false, 5}, {"-1", false, 5},
               {"+1", false, 5},   {"1.5", false, 5},  {"5x", false, 5},  {"", false, 5},    {" 5", false, 5},
               {"9999999999", false, 5}};
  for (const auto& c : cases) {
    // Starts at 5, a value no accepted text gives, so the rejected rows also show that a failed
    // parse leaves the output alone. Both 0 and 100 are inside the range.
    int value = 5;
    EXPECT_EQ(parse_whole_number(c.text, 0, 100, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

}  // namespace
