// Runs the built program as a user would.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include <sys/wait.h>

#include "support/tempdir.h"

namespace {

struct RunResult {
  std::string output;
  int status = -1;
};

RunResult run_in(const std::filesystem::path& dir, const std::string& program) {
  std::string command = "cd '" + dir.string() + "' && '" + program + "' 2>&1 </dev/null";
  RunResult r;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) r.output.append(chunk.data(), n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(ProgramTest, WithoutThePackItEndsWithTheMissingFileMessage) {
  TempDir dir = tempdir_make("tulm-nopack");
  RunResult r = run_in(dir.path, TULM_DATA_DIR "/tulm");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("tulm.dat"), std::string::npos) << r.output;
  // Nothing of the graphics mode's start-up was reached.
  EXPECT_EQ(r.output.find("Graphics"), std::string::npos) << r.output;
  tempdir_remove(dir);
}

}  // namespace
