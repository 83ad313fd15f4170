// The install rules as a user meets them: `cmake --install` into a prefix
// of their choosing puts the show in its games folder and the tools in bin,
// the programs run from there find the installed data, and the man pages
// describe the programs' real options.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <cctype>
#include <set>
#include <string>

#include "install/install_util.h"
#include "install/package_docs.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Width and height from a PNG file's header; 0, 0 when it is not a PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path) {
  const std::string bytes = read_text(path);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
  };
  return {u32(16), u32(20)};
}

class InstallTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempdir_make("tulm-install");
    ASSERT_FALSE(dir_.path.empty());
    prefix_ = dir_.path / "prefix";
    const CommandResult r = run_command({TULM_CMAKE, "--install", TULM_BUILD_DIR, "--prefix", prefix_.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    elsewhere_ = dir_.path / "elsewhere";
    fs::create_directories(elsewhere_);
  }
  void TearDown() override { tempdir_remove(dir_); }

  TempDir dir_;
  fs::path prefix_, elsewhere_;
};

// The folder the show is installed in (games/ under the prefix).
const fs::path kGames = TULM_INSTALL_GAMESDIR;

TEST_F(InstallTree, PutsEveryFileInItsUsualFolder) {
  // The show with the games, the tools with the commands.
  for (const fs::path& program : {kGames / "tulm", fs::path("bin/tulm-capture"), fs::path("bin/tulm-pack")}) {
    const fs::path p = prefix_ / program;
    ASSERT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_NE(fs::status(p).permissions() & fs::perms::others_exec, fs::perms::none) << p;
  }
  EXPECT_FALSE(fs::exists(prefix_ / "bin/tulm"));
  EXPECT_FALSE(fs::exists(prefix_ / kGames / "tulm-capture"));
  for (const char* data : {"share/tulm/tulm.dat", "share/tulm/tulm.xm"}) {
    const fs::path p = prefix_ / data;
    ASSERT_TRUE(fs::is_regular_file(p)) << p;
    // The very files the build made.
    EXPECT_EQ(read_text(p), read_text(fs::path(TULM_DATA_DIR) / p.filename())) << p;
  }
  const std::string entry = read_text(prefix_ / "share/applications/tulm.desktop");
  // The menu starts the show by its full path in this prefix's games folder.
  const std::string exec = "\nExec=" + (prefix_ / kGames / "tulm").string() + "\n";
  for (const std::string& line : {std::string("[Desktop Entry]\n"), std::string("\nType=Application\n"), exec,
                                  std::string("\nIcon=tulm\n"), std::string("\nTerminal=false\n"),
                                  std::string("\nCategories=Game;")})
    EXPECT_TRUE(has(entry, line)) << line << " not in:\n" << entry;
  for (std::uint32_t size : {256u, 48u}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const auto [w, h] = png_size(prefix_ / "share/icons/hicolor" / name / "apps/tulm.png");
    EXPECT_EQ(w, size) << name;
    EXPECT_EQ(h, size) << name;
  }
  expect_package_docs(prefix_ / "share/doc/tulm");
}

// Each man page in the folder of its section, compressed, with that section
// in its title line: the show's in 6 (games), the tools' in 1 (commands).
TEST_F(InstallTree, PutsEachManPageInItsSection) {
  const struct {
    const char* page;
    const char* title;
  } pages[] = {{"share/man/man6/tulm.6.gz", ".TH TULM 6 "},
               {"share/man/man1/tulm-capture.1.gz", ".TH TULM-CAPTURE 1 "},
               {"share/man/man1/tulm-pack.1.gz", ".TH TULM-PACK 1 "}};
  for (const auto& p : pages) {
    const std::string bytes = read_text(prefix_ / p.page);
    ASSERT_GT(bytes.size(), 2u) << p.page;
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f) << p.page;  // gzip
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b) << p.page;
    const std::string text = gunzip_text(prefix_ / p.page);
    EXPECT_EQ(text.rfind(p.title, 0), 0u) << p.page << ": " << text.substr(0, text.find('\n'));
  }
  for (const char* wrong : {"share/man/man1/tulm.1.gz", "share/man/man6/tulm-capture.6.gz"})
    EXPECT_FALSE(fs::exists(prefix_ / wrong)) << wrong;
  // The show's page names where the package puts the program.
  EXPECT_TRUE(has(gunzip_text(prefix_ / pages[0].page), "/usr/games/tulm"));
}

// The installed show, started from a folder without the data, finds the
// prefix's share/tulm from its games folder: it loads the data and goes on
// to open the screen (there is none here); with that folder taken away it
// stops at the data.
TEST_F(InstallTree, TheInstalledShowFindsTheInstalledData) {
  const fs::path program = prefix_ / kGames / "tulm";
  CommandResult r = run_command(without_display(program.string()), elsewhere_.string(), 60);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(has(r.output, "Graphics initialization failed.")) << r.output;
  EXPECT_FALSE(has(r.output, "Can't open the data file")) << r.output;

  fs::rename(prefix_ / "share/tulm", prefix_ / "share/tulm-away");
  if (fs::is_regular_file(fs::path(TULM_INSTALLED_DATA_DIR) / "tulm.dat"))
    GTEST_SKIP() << "the data is installed in " << TULM_INSTALLED_DATA_DIR << " too, which would be found next";
  r = run_command(without_display(program.string()), elsewhere_.string(), 60);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(has(r.output, "Can't open the data file tulm.dat!")) << r.output;
  EXPECT_FALSE(has(r.output, "Graphics initialization failed.")) << r.output;
}

// Started from a folder without the data, the installed tulm-capture uses
// the prefix's share/tulm (not the build's folder, nor the prefix the build
// was configured for): take that folder away and it finds nothing.
TEST_F(InstallTree, TheInstalledCaptureFindsTheInstalledData) {
  const fs::path program = prefix_ / "bin/tulm-capture";
  CommandResult r = run_command({program.string(), "--to", "2", "--no-video", "--out", "out"}, elsewhere_.string());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::is_regular_file(elsewhere_ / "out/frame_000139.png")) << r.output;
  EXPECT_FALSE(fs::exists(elsewhere_ / "out/frame_000140.png"));
  EXPECT_TRUE(fs::is_regular_file(elsewhere_ / "out/tulm.wav"));

  fs::rename(prefix_ / "share/tulm", prefix_ / "share/tulm-away");
  if (fs::is_regular_file(fs::path(TULM_INSTALLED_DATA_DIR) / "tulm.dat"))
    GTEST_SKIP() << "the data is installed in " << TULM_INSTALLED_DATA_DIR << " too, which would be found next";
  r = run_command({program.string(), "--to", "2", "--no-video", "--out", "out2"}, elsewhere_.string());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(has(r.output, (prefix_ / "share/tulm").string())) << r.output;
  EXPECT_FALSE(fs::exists(elsewhere_ / "out2"));
}

TEST(Version, TulmCaptureAndTheManPagesSayTheProjectsVersion) {
  const CommandResult r = run_command({TULM_DATA_DIR "/tulm-capture", "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "tulm-capture " TULM_VERSION "\n");
  for (const char* page : {"tulm.6", "tulm-capture.1", "tulm-pack.1"}) {
    const std::string text = read_text(fs::path(TULM_SOURCE_DIR) / "packaging/man" / page);
    EXPECT_TRUE(has(text, "\"tulm " TULM_VERSION "\"")) << page << " names another version";
  }
}

// tulm's options come with its own display; a tulm without them ignores
// them (and, started in a folder without data, ends at once).
TEST(Version, TulmSaysTheProjectsVersion) {
  fs::path dir = tempdir_make("tulm-version").path;
  const CommandResult t = run_command({TULM_DATA_DIR "/tulm", "--version"}, dir.string(), 20, {"DISPLAY"});
  fs::remove_all(dir);
  if (!has(t.output, "tulm ")) GTEST_SKIP() << "tulm has no --version yet: " << t.output;
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.output, "tulm " TULM_VERSION "\n");
}

// The options a --help text lists: words that start with '-' and a letter
// (or "--" and a letter) after a space, a comma or a bracket.
std::set<std::string> options_of(const std::string& help) {
  std::set<std::string> found;
  auto is_name = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  for (std::size_t i = 0; i < help.size(); ++i) {
    if (help[i] != '-' || (i > 0 && !std::isspace(static_cast<unsigned char>(help[i - 1])) && help[i - 1] != ',' &&
                           help[i - 1] != '['))
      continue;
    std::size_t start = i, at = i + 1;
    if (at < help.size() && help[at] == '-') ++at;
    if (at >= help.size() || help[at] < 'a' || help[at] > 'z') continue;
    while (at < help.size() && is_name(help[at])) ++at;
    found.insert(help.substr(start, at - start));
    i = at;
  }
  return found;
}

// A man page as its reader sees the option names: roff's "\-" is a '-'.
std::string man_text(const char* page) {
  std::string text = read_text(fs::path(TULM_SOURCE_DIR) / "packaging/man" / page);
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') {
      plain += '-';
      ++i;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

TEST(ManPages, TulmCapturesPageDescribesEveryOptionOfItsHelp) {
  const CommandResult capture = run_command({TULM_DATA_DIR "/tulm-capture", "--help"});
  ASSERT_EQ(capture.status, 0);
  const std::set<std::string> capture_options = options_of(capture.output);
  EXPECT_GE(capture_options.size(), 18u) << capture.output;  // the list is really read
  const std::string capture_page = man_text("tulm-capture.1");
  for (const std::string& o : capture_options) EXPECT_TRUE(has(capture_page, o)) << "tulm-capture.1 lacks " << o;
}

TEST(ManPages, TulmPacksPageDescribesEveryCommandAndOptionOfItsHelp) {
  const CommandResult pack = run_command({TULM_DATA_DIR "/tulm-pack", "--help"});
  ASSERT_EQ(pack.status, 0);
  const std::set<std::string> pack_options = options_of(pack.output);
  EXPECT_GE(pack_options.size(), 8u) << pack.output;
  const std::string pack_page = man_text("tulm-pack.1");
  for (const std::string& o : pack_options) EXPECT_TRUE(has(pack_page, o)) << "tulm-pack.1 lacks " << o;
  for (const char* command : {"build", "check", "list", "extract"})
    EXPECT_TRUE(has(pack_page, std::string(".B tulm-pack ") + command)) << command;
}

TEST(ManPages, TulmsPageDescribesItsKeysAndEveryOptionOfItsHelp) {
  const std::string tulm_page = man_text("tulm.6");
  for (const char* key : {"Escape", "Enter", "Space", "back-quote", "Alt+Enter", "F11"})
    EXPECT_TRUE(has(tulm_page, key)) << key;
  fs::path dir = tempdir_make("tulm-help").path;
  const CommandResult tulm = run_command({TULM_DATA_DIR "/tulm", "--help"}, dir.string(), 20, {"DISPLAY"});
  fs::remove_all(dir);
  if (!has(tulm.output, "--help")) GTEST_SKIP() << "tulm has no --help yet: " << tulm.output;
  EXPECT_EQ(tulm.status, 0);
  const std::set<std::string> tulm_options = options_of(tulm.output);
  for (const char* o : {"--window", "--fullscreen", "--data", "--volume"})
    EXPECT_EQ(tulm_options.count(o), 1u) << o << " is not in tulm --help";
  for (const std::string& o : tulm_options) EXPECT_TRUE(has(tulm_page, o)) << "tulm.6 lacks " << o;
}

}  // namespace
