// Every input of the kept fuzz corpus, and every input that ever made a fuzz
// target fail, through the same entry points as the fuzz targets. Each runs in
// a child (fatal_error ends the process here, as in the program) and must
// end with status 0 (accepted) or 1 (refused with a message of the program's
// own), never by a signal, a sanitizer report or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "image/isolate.h"
#include "inputs.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFuzzDir = fs::path(TULM_SOURCE_DIR) / "fuzz";

// The kept corpus and the failed inputs of one target, in name order.
std::vector<fs::path> inputs_of(const std::string& target) {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path dir = kFuzzDir / kind / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Case {
  const char* target;
  unsigned timeout_seconds;
  // True when a refusal printed what the program prints for this reader.
  bool (*message_ok)(const std::string& out);
  void (*run)(const std::vector<std::uint8_t>& input);
};

std::vector<std::uint8_t> BasePack;

const Case kCases[] = {
    {"gif", 30, [](const std::string& out) { return is_gif_fatal_message(out); },
     [](const std::vector<std::uint8_t>& in) { input_decode_gif(in); }},
    {"3ds", 30, [](const std::string& out) { return !out.empty(); },
     [](const std::vector<std::uint8_t>& in) { input_load_3ds(in); }},
    {"scene", 120, [](const std::string& out) { return !out.empty(); },
     [](const std::vector<std::uint8_t>& in) { input_prepare_scene(edit_pack(BasePack, in)); }},
};

class FuzzRegressions : public testing::TestWithParam<Case> {};

TEST_P(FuzzRegressions, EveryKeptInputEndsCleanly) {
  const Case& c = GetParam();
  if (std::string(c.target) == "scene") {
    BasePack = read_file_bytes(TULM_DATA_DIR "/tulm.dat");
    ASSERT_FALSE(BasePack.empty()) << "the build's tulm.dat is needed";
  }
  const std::vector<fs::path> files = inputs_of(c.target);
  ASSERT_FALSE(files.empty()) << "no kept inputs under " << (kFuzzDir / "corpus" / c.target);

  TempDir scratch = tempdir_make("tulm-fuzz-regressions");
  const auto results = run_children(
      files.size(), [&](std::size_t i) { c.run(read_file_bytes(files[i].c_str())); }, scratch.path,
      c.timeout_seconds);
  tempdir_remove(scratch);

  int accepted = 0, refused = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ChildResult& r = results[i];
    const bool ok = r.exited && ((r.code == 0 && r.out.empty()) || (r.code == 1 && c.message_ok(r.out)));
    EXPECT_TRUE(ok) << files[i].filename().string() << ": " << describe(r);
    if (ok) (r.code == 0 ? accepted : refused)++;
  }
  std::printf("%s: %zu inputs, %d accepted, %d refused with a message\n", c.target, files.size(), accepted,
              refused);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.target == std::string("3ds") ? "tds" : info.param.target);
                         });

}  // namespace
