// The generated show as tulm-capture --stats measures it at 70 frames a
// second with no keys pressed: the window never seems to hang outside the
// figure sequence, and each of the four fills the show's render options
// reach covers a fair share of the window.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

struct RunResult {
  std::string out;  // standard output only
  int status = -1;
};

RunResult run(const std::string& command) {
  RunResult r;
  std::FILE* p = popen((command + " 2>/dev/null </dev/null").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) r.out.append(chunk.data(), n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RunResult capture(const std::string& options) {
  TempDir dir = tempdir_make("tulm-stats");
  RunResult r = run(std::string("'") + TULM_CAPTURE + "' --data '" TULM_DATA_DIR "' -o '" + dir.path.string() +
                    "' --fps 70 --no-frames --no-audio --no-video --no-progress " + options);
  tempdir_remove(dir);
  return r;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream s(line);
  std::string cell;
  while (std::getline(s, cell, ',')) cells.push_back(cell);
  return cells;
}

// The CSV report: blocks separated by blank lines, each headed by its
// column names; rows keyed by their first column.
using Block = std::map<std::string, std::map<std::string, double>>;
std::map<std::string, Block> parse_csv(const std::string& text) {
  std::map<std::string, Block> blocks;
  std::stringstream in(text);
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    if (line.empty()) {
      header.clear();
      continue;
    }
    std::vector<std::string> cells = split(line);
    if (header.empty()) {
      header = cells;
      continue;
    }
    for (std::size_t i = 1; i < cells.size() && i < header.size(); ++i)
      blocks[header[0]][cells[0]][header[i]] = std::atof(cells[i].c_str());
  }
  return blocks;
}

// One capture of the whole show, shared by the tests.
const std::map<std::string, Block>& show_stats() {
  static const std::map<std::string, Block> stats = [] {
    const RunResult r = capture("--stats=csv");
    EXPECT_EQ(r.status, 0);
    return parse_csv(r.out);
  }();
  return stats;
}

TEST(ShowStats, EachOfTheFourFillsCoversAtLeastFivePercentOfTheWindow) {
  const auto& stats = show_stats();
  ASSERT_TRUE(stats.count("fill")) << "no fill table";
  const Block& fills = stats.at("fill");
  for (const char* name : {"texture", "reflection", "texture with reflection", "outline"}) {
    ASSERT_TRUE(fills.count(name)) << name << " never drawn";
    EXPECT_GE(fills.at(name).at("window_share_percent"), 5.0) << name;
    EXPECT_GT(fills.at(name).at("drawn"), 0) << name;
  }
  // The show's options let no other fill through.
  EXPECT_EQ(fills.size(), 4u);
  // What the materials hold accounts for the same faces as the fills, each
  // row named by the look it asks for, never by a mode number.
  double by_fill = 0, by_mode = 0;
  for (const auto& [name, row] : fills) by_fill += row.at("faces");
  ASSERT_TRUE(stats.count("material"));
  std::vector<std::string> asked;
  for (const auto& [name, row] : stats.at("material")) {
    by_mode += row.at("faces");
    asked.push_back(name);
  }
  EXPECT_EQ(by_fill, by_mode);
  EXPECT_EQ(asked, (std::vector<std::string>{"no material", "reflection", "texture", "texture with reflection"}));
}

// The rule: every whole second in which each frame shows a newly rendered
// scene (so not the figure sequence, which holds a still, nor the end
// picture) has at least half of its frames changing the window, a frame
// counting as changed when 1 % of the window's pixels differ from the frame
// before. Second 0 is left out: its first frame is the black start.
TEST(ShowStats, OutsideTheFigureSequenceTheWindowNeverStandsStillForASecond) {
  const auto& stats = show_stats();
  ASSERT_TRUE(stats.count("second")) << "no motion table";
  int measured = 0, held = 0;
  std::string still;
  for (const auto& [second, row] : stats.at("second")) {
    const int s = std::atoi(second.c_str());
    const double frames = row.at("frames");
    if (s == 0 || frames < 70) continue;
    if (row.at("rendered") < frames) {
      if (s < 48) ++held;
      continue;
    }
    ++measured;
    if (row.at("changed_frames") < frames / 2) still += " " + second;
  }
  EXPECT_EQ(still, "") << "seconds in which the window hardly changes";
  // The show runs to its end test at 48 s; only the figure sequence's six
  // seconds (seven whole seconds it touches) are left out before it.
  EXPECT_GE(measured, 40);
  EXPECT_LE(held, 7);
  EXPECT_GE(held, 6) << "the figure sequence did not run";
}

TEST(ShowStats, TheTableAndTheOptionsBadValue) {
  const RunResult table = capture("--stats --to 2");
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("texture with reflection"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("Window motion per second"), std::string::npos) << table.out;

  const RunResult none = capture("--to 2");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "") << "a capture without --stats reports nothing";

  EXPECT_EQ(capture("--stats=xml --to 1").status, 2);
}

}  // namespace
