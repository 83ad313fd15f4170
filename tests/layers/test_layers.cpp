// The include rules of src/ hold on the tree, and the check does catch a
// broken one: planted in a copy of the real tree, an include that runs up a
// layer and two modules that include each other are both told.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "layers/layer_check.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSrc = fs::path(TULM_SOURCE_DIR) / "src";

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

void append_line(const fs::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app);
  out << line << "\n";
}

bool mentions(const std::vector<std::string>& problems, const std::string& a, const std::string& b) {
  for (const std::string& p : problems)
    if (p.find(a) != std::string::npos && p.find(b) != std::string::npos) return true;
  return false;
}

// A copy of src/ to plant faults in.
struct TreeCopy {
  ScopedTempDir dir{"tulm-layers"};
  fs::path src = dir.path / "src";
  TreeCopy() { fs::copy(kSrc, src, fs::copy_options::recursive); }
  std::vector<std::string> check() const { return layers_check(src, layers_read(src / "layers.txt")); }
};

TEST(LayersTest, EveryIncludeOfTheTreeRunsDownwardsWithoutACircle) {
  const Layers layers = layers_read(kSrc / "layers.txt");
  ASSERT_GE(layers.names.size(), 10u);
  const std::vector<std::string> problems = layers_check(kSrc, layers);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(LayersTest, AnIncludeOfAHigherLayerIsTold) {
  TreeCopy tree;
  ASSERT_TRUE(tree.check().empty());
  // The bottom layer reaching for the driver, and a fill for the pipeline.
  append_line(tree.src / "base/messages.cpp", "#include \"driver/show.h\"");
  append_line(tree.src / "raster/flat.cpp", "#include \"geometry/render.h\"");
  const std::vector<std::string> problems = tree.check();
  EXPECT_TRUE(mentions(problems, "base/messages.cpp", "includes driver/show.h")) << joined(problems);
  EXPECT_TRUE(mentions(problems, "raster/flat.cpp", "includes geometry/render.h")) << joined(problems);
}

TEST(LayersTest, ModulesOrFoldersThatIncludeEachOtherAreTold) {
  TreeCopy tree;
  // Within one folder: the scene's reader and its records include each other.
  append_line(tree.src / "scene/scene.cpp", "#include \"scene/load3ds.h\"");
  append_line(tree.src / "scene/load3ds.cpp", "#include \"scene/scene.h\"");
  // Within one layer: two readers' folders, round a circle through a header.
  append_line(tree.src / "pack/pack.cpp", "#include \"image/image.h\"");
  const std::vector<std::string> problems = tree.check();
  EXPECT_TRUE(mentions(problems, "modules include each other", "scene/load3ds -> scene/scene")) << joined(problems);
  EXPECT_TRUE(mentions(problems, "folders include each other", "image -> pack")) << joined(problems);
}

TEST(LayersTest, AFolderOutsideTheLayersOrAnIncludeOfNothingIsTold) {
  TreeCopy tree;
  fs::create_directories(tree.src / "extra");
  append_line(tree.src / "extra/thing.cpp", "int thing;");
  append_line(tree.src / "anim/anim.cpp", "#include \"anim/no_such_header.h\"");
  const std::vector<std::string> problems = tree.check();
  EXPECT_TRUE(mentions(problems, "extra", "in no layer")) << joined(problems);
  EXPECT_TRUE(mentions(problems, "anim/anim.cpp", "no_such_header.h")) << joined(problems);
}

// The README's layout shows the layers as the file has them, in its order.
TEST(LayersTest, TheReadmeShowsTheSameList) {
  std::ifstream in(fs::path(TULM_SOURCE_DIR) / "README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string text = readme.str();
  std::ifstream layers(kSrc / "layers.txt");
  std::size_t at = 0;
  for (std::string line; std::getline(layers, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t found = text.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << "the README lacks, or has out of order: " << line;
    at = found + line.size();
  }
}

}  // namespace
