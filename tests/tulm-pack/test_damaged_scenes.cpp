// tulm-pack build's scene importer against damaged input: every input of the
// robustness tests' fuzz corpus and their failed inputs, and scene files of
// the field's formats broken the ways files get broken, each given as
// tulm.3ds=FILE. Each ends with a message and status 2 and nothing written
// (no tulm.dat, no loose file), or, for the few that are good scenes, with
// status 0 and the pack alone; never a crash or a hang (the tool's own
// time limit on its import child bounds a hang).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(TULM_SOURCE_DIR) / "tests/tulm-pack/fixtures";
const fs::path kFuzz = fs::path(TULM_SOURCE_DIR) / "fuzz";
const std::string kTool = TULM_PACK_TOOL;
const std::string kPack = std::string(TULM_DATA_DIR) + "/tulm.dat";

struct Input {
  std::string group;  // "corpus/3ds", ..., or "made" for the broken scene files
  std::string name;
  fs::path file;
  bool damaged;  // made broken: status 2 only
};

struct Outcome {
  ToolRun run;
  std::vector<std::string> written;  // what the output folder holds after
};

std::vector<std::uint8_t> first_part(const fs::path& file, double share) {
  std::vector<std::uint8_t> b = file_bytes(file);
  b.resize(static_cast<std::size_t>(static_cast<double>(b.size()) * share));
  return b;
}

void write_text(const fs::path& path, const std::string& text) { write_bytes(path, {text.begin(), text.end()}); }

// The broken scenes, made in `dir` from the fixtures Blender and assimp wrote.
std::vector<Input> made_inputs(const fs::path& dir) {
  std::vector<Input> in;
  fs::create_directories(dir);
  auto add = [&](const std::string& name, const fs::path& file) { in.push_back({"made", name, file, true}); };
  add("a glTF cut in the middle of its text", kFixtures / "broken_truncated.gltf");
  add("an OBJ whose faces point past its vertices", kFixtures / "broken_faces.obj");
  write_bytes(dir / "half.glb", first_part(kFixtures / "animated.glb", 0.5));
  add("a .glb cut in half", dir / "half.glb");
  write_bytes(dir / "short.fbx", first_part(kFixtures / "still.fbx", 0.6));
  add("an FBX cut short", dir / "short.fbx");
  write_bytes(dir / "head.fbx", first_part(kFixtures / "animated.fbx", 0.1));
  add("an FBX of its header and a tenth", dir / "head.fbx");
  // A buffer view from byte 800 of the 840-byte buffer, 288 bytes long.
  std::string gltf = file_text(kFixtures / "still.gltf");
  const std::size_t at = gltf.find("\"byteOffset\" : 0,");
  if (at != std::string::npos) gltf.replace(at, 17, "\"byteOffset\" : 800,");
  fs::create_directories(dir / "view");
  write_text(dir / "view/past.gltf", gltf);
  fs::copy_file(kFixtures / "still.bin", dir / "view/still.bin");
  fs::copy_file(kFixtures / "crate.png", dir / "view/crate.png");
  add("a glTF whose buffer view points past its buffer", dir / "view/past.gltf");
  // The same with its buffer missing.
  fs::create_directories(dir / "lone");
  fs::copy_file(kFixtures / "still.gltf", dir / "lone/still.gltf");
  add("a glTF without its buffer file", dir / "lone/still.gltf");
  for (const char* name : {"empty.gltf", "empty.obj", "empty.3ds", "empty"}) {
    write_bytes(dir / name, {});
    add(std::string("a zero-byte file ") + name, dir / name);
  }
  write_text(dir / "words.obj", "this is not a scene\n\x01\x02\x03 at all\n");
  add("an OBJ of other words", dir / "words.obj");
  fs::create_directories(dir / "folder.obj");
  add("a folder", dir / "folder.obj");
  add("a file that is not there", dir / "missing.glb");
  return in;
}

// The fuzz inputs, each under a name of its kind's extension so the importer
// takes it for a file of that format (the scene target's pack edits as 3DS).
std::vector<Input> fuzz_inputs(const fs::path& dir) {
  std::vector<Input> in;
  const std::map<std::string, std::string> extension = {{"3ds", ".3ds"}, {"gif", ".gif"}, {"scene", ".3ds"}};
  for (const char* kind : {"corpus", "regressions"})
    for (const auto& [target, ext] : extension) {
      const fs::path from = kFuzz / kind / target;
      if (!fs::is_directory(from)) continue;
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      fs::create_directories(dir / kind / target);
      for (const fs::path& f : files) {
        const fs::path copy = dir / kind / target / (f.filename().string() + ext);
        fs::copy_file(f, copy);
        in.push_back({std::string(kind) + "/" + target, f.filename().string(), copy, false});
      }
    }
  return in;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(DamagedScenes, EachEndsWithAMessageAndStatusTwoAndNothingWrittenOrIsAGoodScene) {
  ScopedTempDir dir("damaged-scenes");
  std::vector<Input> inputs = made_inputs(dir.path / "made");
  const std::vector<Input> fuzz = fuzz_inputs(dir.path / "fuzz");
  inputs.insert(inputs.end(), fuzz.begin(), fuzz.end());
  ASSERT_GT(fuzz.size(), 150u) << "the fuzz corpus is there";
  for (const Input& in : inputs)
    ASSERT_EQ(fs::exists(in.file), in.name != "a file that is not there") << in.file;

  // Each build into a folder of its own, a few at a time.
  std::vector<Outcome> outcomes(inputs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < inputs.size();) {
        const fs::path out = dir.path / "out" / std::to_string(i);
        fs::create_directories(out);
        outcomes[i].run = run_tool(kTool, {"build", "--out", (out / "tulm.dat").string(), "--base", kPack,
                                           "tulm.3ds=" + inputs[i].file.string()},
                                   dir.path, "build" + std::to_string(i));
        for (const auto& e : fs::directory_iterator(out)) outcomes[i].written.push_back(e.path().filename().string());
        fs::remove_all(out);
      }
    });
  for (std::thread& t : workers) t.join();

  struct Tally {
    int inputs = 0, refused = 0, good = 0;
  };
  std::map<std::string, Tally> by_group;
  std::printf("\n%-52s %6s  %s\n", "damaged scene", "status", "what build said");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& in = inputs[i];
    const Outcome& o = outcomes[i];
    SCOPED_TRACE(in.group + " " + in.name);
    Tally& t = by_group[in.group];
    ++t.inputs;
    if (in.damaged) {
      // The importer's words, after the 3DS reader's when both are told.
      std::string said = first_line(o.run.err);
      const std::size_t nor = said.find("nor can it be imported: ");
      if (nor != std::string::npos) said = said.substr(nor + 24);
      std::printf("%-52s %6d  %s\n", in.name.c_str(), o.run.status, said.c_str());
    }
    if (o.run.status == 2) {
      ++t.refused;
      EXPECT_NE(o.run.err.find("tulm-pack: tulm.3ds: "), std::string::npos) << o.run.err;
      EXPECT_NE(o.run.err.find("nothing written"), std::string::npos) << o.run.err;
      EXPECT_TRUE(o.written.empty()) << o.written.front();
      // A scene file the importer read and refused says so in its words.
      if (in.damaged && fs::is_regular_file(in.file))
        EXPECT_NE(o.run.err.find("cannot be read as a scene: "), std::string::npos) << o.run.err;
    } else if (o.run.status == 0 && !in.damaged) {
      ++t.good;
      EXPECT_EQ(o.written, std::vector<std::string>{"tulm.dat"});
    } else {
      ADD_FAILURE() << "status " << o.run.status << " (-1: ended by a signal)\n" << o.run.out << o.run.err;
    }
  }
  std::printf("\n%-20s %7s %13s %11s\n", "inputs", "files", "refused (2)", "scenes (0)");
  for (const auto& [group, t] : by_group) std::printf("%-20s %7d %13d %11d\n", group.c_str(), t.inputs, t.refused, t.good);
  std::printf("\n");
}

}  // namespace
