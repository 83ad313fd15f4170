// The Debian package: cpack builds it from the build folder, it holds the
// installed tree under /usr (the show in /usr/games, the tools in /usr/bin,
// the copyright and changelog in /usr/share/doc/tulm) with dependencies that
// dpkg-shlibdeps computed from the programs, and Debian's own checker,
// lintian, finds no error in it but the placeholder maintainer's address;
// in CI (as root) apt installs it, the installed programs run, and it is
// removed again, leaving the machine as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_util.h"
#include "install/package_docs.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

bool on_path(const char* program) { return run_command({"sh", "-c", std::string("command -v ") + program}).status == 0; }

// The packages dpkg knows as installed, one per line, sorted.
std::vector<std::string> installed_packages() {
  CommandResult r = run_command({"dpkg-query", "-W", "-f", "${db:Status-Abbrev} ${binary:Package}\\n"});
  std::vector<std::string> names;
  for (const std::string& line : lines_of(r.output))
    if (line.rfind("ii ", 0) == 0) names.push_back(line.substr(line.find_last_of(' ') + 1));
  std::sort(names.begin(), names.end());
  return names;
}

class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup test installs it)";
    dir_ = tempdir_make("tulm-package");
    ASSERT_FALSE(dir_.path.empty());
    const CommandResult r = run_command({TULM_CPACK, "-G", "DEB", "-B", dir_.path.string(), "--config",
                                         TULM_BUILD_DIR "/CPackConfig.cmake"},
                                        TULM_BUILD_DIR, 300);
    ASSERT_EQ(r.status, 0) << r.output;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path))
      if (e.path().extension() == ".deb") package_ = e.path();
    ASSERT_FALSE(package_.empty()) << r.output;
  }
  void TearDown() override { tempdir_remove(dir_); }

  std::string field(const char* name) {
    CommandResult r = run_command({"dpkg-deb", "-f", package_.string(), name});
    EXPECT_EQ(r.status, 0) << r.output;
    while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r.output;
  }

  TempDir dir_;
  fs::path package_;
};

TEST_F(DebianPackage, HoldsTheInstalledTreeAndItsLibraryDependencies) {
  EXPECT_EQ(package_.filename().string().rfind("tulm_" TULM_VERSION "_", 0), 0u) << package_;
  EXPECT_EQ(field("Package"), "tulm");
  EXPECT_EQ(field("Version"), TULM_VERSION);
  EXPECT_EQ(field("Section"), "games");
  // Computed from the programs' own library needs.
  const std::string depends = field("Depends");
  for (const char* library : {"libc6", "libstdc++6", "libxmp4", "libsdl2-2.0-0", "libpng16-16", "libasound2"})
    EXPECT_TRUE(has(depends, library)) << library << " not in: " << depends;
  // The development packages are build needs only.
  EXPECT_FALSE(has(depends, "-dev")) << depends;

  // Signed by the maintainer whoever built it set.
  EXPECT_EQ(field("Maintainer"), build_setting("TULM_PACKAGE_MAINTAINER"));

  const CommandResult listing = run_command({"dpkg-deb", "-c", package_.string()});
  ASSERT_EQ(listing.status, 0) << listing.output;
  for (const char* path : {"./usr/games/tulm", "./usr/bin/tulm-capture", "./usr/bin/tulm-pack",
                           "./usr/share/tulm/tulm.dat", "./usr/share/tulm/tulm.xm", "./usr/share/man/man6/tulm.6.gz",
                           "./usr/share/man/man1/tulm-capture.1.gz", "./usr/share/man/man1/tulm-pack.1.gz",
                           "./usr/share/applications/tulm.desktop", "./usr/share/icons/hicolor/256x256/apps/tulm.png",
                           "./usr/share/icons/hicolor/48x48/apps/tulm.png", "./usr/share/doc/tulm/copyright",
                           "./usr/share/doc/tulm/changelog.gz"}) {
    const std::string want = std::string(" ") + path;
    bool listed = false;
    for (const std::string& line : lines_of(listing.output))
      listed = listed || (line.size() >= want.size() && line.compare(line.size() - want.size(), want.size(), want) == 0);
    EXPECT_TRUE(listed) << path << " not in the package:\n" << listing.output;
  }
  for (const std::string& line : lines_of(listing.output)) {
    // Nothing outside /usr (no files of the build or of a temporary folder).
    EXPECT_TRUE(has(line, " ./usr/")) << line;
    // The show is no command of /usr/bin.
    EXPECT_FALSE(line.ends_with(" ./usr/bin/tulm")) << line;
  }

  // The files as the package holds them: the menu starts /usr/games/tulm,
  // and the documents are Debian's.
  const fs::path tree = dir_.path / "tree";
  const CommandResult unpacked = run_command({"dpkg-deb", "-x", package_.string(), tree.string()});
  ASSERT_EQ(unpacked.status, 0) << unpacked.output;
  const std::string entry = read_text(tree / "usr/share/applications/tulm.desktop");
  EXPECT_TRUE(has(entry, "\nExec=/usr/games/tulm\n")) << entry;
  expect_package_docs(tree / "usr/share/doc/tulm");
}

// Debian's own checker. Its errors would keep the package out of Debian;
// the one it may give is the placeholder maintainer's address (the
// TULM_PACKAGE_MAINTAINER setting), in the control file and the changelog.
// What is left besides is listed in cmake/packaging.cmake.
TEST_F(DebianPackage, LintianFindsNoErrorButThePlaceholderMaintainer) {
  if (!on_path("lintian")) GTEST_SKIP() << "lintian is not installed (scripts/setup test installs it)";
  // lintian leaves a cache file in its temporary folder: that is one of ours.
  const fs::path scratch = dir_.path / "lintian-tmp";
  fs::create_directories(scratch);
  const CommandResult r = run_command({"env", "TMPDIR=" + scratch.string(), "lintian", "--no-cfg", "--fail-on", "error",
                                       "--display-level", ">=warning", package_.string()},
                                      dir_.path.string(), 500);
  // 0: no error; 2: errors found. Anything else is lintian failing to run.
  ASSERT_TRUE(r.status == 0 || r.status == 2) << r.output;
  const std::string maintainer = field("Maintainer");
  const std::string address = maintainer.substr(maintainer.find('<') + 1, maintainer.find('>') - maintainer.find('<') - 1);
  std::vector<std::string> errors;
  bool address_refused = false;
  for (const std::string& line : lines_of(r.output)) {
    if (line.rfind("E: ", 0) != 0) continue;
    const bool about_address = (has(line, "E: tulm: bogus-mail-host ") ||
                                has(line, "E: tulm: bogus-mail-host-in-debian-changelog ")) &&
                               has(line, " " + address);
    address_refused = address_refused || about_address;
    if (!about_address) errors.push_back(line);
  }
  EXPECT_TRUE(errors.empty()) << "lintian:\n" << r.output;
  // The placeholder's address is one lintian refuses: it did read the package.
  if (address.ends_with("@localhost")) {
    EXPECT_TRUE(address_refused) << r.output;
  }
  if (r.status == 0) {
    EXPECT_FALSE(address_refused) << r.output;
  }
}

// Only in CI, as root: the machine there is made for it, and the test puts
// it back as it was. Elsewhere installing a package would change the
// developer's machine.
TEST_F(DebianPackage, InstallsWithAptRunsAndRemovesWithoutLeftovers) {
  const char* ci = std::getenv("CI");
  if (ci == nullptr || std::string(ci) != "true") GTEST_SKIP() << "installs a package with apt: only in CI (CI=true)";
  if (geteuid() != 0) GTEST_SKIP() << "installing with apt needs root";
  if (run_command({"dpkg-query", "-W", "-f", "${db:Status-Abbrev}", "tulm"}).output.rfind("ii", 0) == 0)
    GTEST_SKIP() << "a tulm package is installed already; it is left alone";
  ASSERT_FALSE(fs::exists("/usr/share/tulm")) << "/usr/share/tulm exists without the package";

  const std::vector<std::string> before = installed_packages();
  CommandResult r = run_command({"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-q",
                                 "--no-install-recommends", package_.string()},
                                "/", 500);
  // Whatever happens next, the machine goes back to what it had.
  const std::vector<std::string> after = installed_packages();
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  ASSERT_EQ(r.status, 0) << r.output;

  // What the package put on the machine, to be gone once it is removed.
  const CommandResult owned = run_command({"dpkg-query", "-L", "tulm"});

  const fs::path work = dir_.path / "run";
  fs::create_directories(work);
  const CommandResult version = run_command({"/usr/games/tulm", "--version"}, work.string());
  // From a folder without the data, the show finds /usr/share/tulm from
  // /usr/games, loads it and goes on to open the screen (there is none).
  const CommandResult show = run_command(without_display("/usr/games/tulm"), work.string(), 60);
  const CommandResult capture_version = run_command({"/usr/bin/tulm-capture", "--version"}, work.string());
  const CommandResult capture =
      run_command({"/usr/bin/tulm-capture", "--to", "1", "--no-video", "--out", "out"}, work.string());
  const CommandResult man = run_command({"man", "-w", "6", "tulm"}, work.string());

  std::vector<std::string> purge = {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "purge", "-y", "-q"};
  purge.insert(purge.end(), added.begin(), added.end());
  const CommandResult removed = run_command(purge, "/", 300);

  EXPECT_EQ(version.status, 0) << version.output;
  EXPECT_EQ(version.output, "tulm " TULM_VERSION "\n");
  EXPECT_EQ(show.status, 1) << show.output;
  EXPECT_TRUE(has(show.output, "Graphics initialization failed.")) << show.output;
  EXPECT_FALSE(has(show.output, "Can't open the data file")) << show.output;
  EXPECT_EQ(capture_version.status, 0) << capture_version.output;
  EXPECT_EQ(capture_version.output, "tulm-capture " TULM_VERSION "\n");
  EXPECT_EQ(capture.status, 0) << capture.output;
  EXPECT_TRUE(fs::exists(work / "out/frame_000069.png")) << capture.output;
  EXPECT_FALSE(fs::exists(work / "out/frame_000070.png")) << capture.output;
  if (man.status != 127) {
    EXPECT_EQ(man.output, "/usr/share/man/man6/tulm.6.gz\n");
  }
  EXPECT_TRUE(std::find(added.begin(), added.end(), "tulm") != added.end());
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_EQ(installed_packages(), before);
  // Every file the package owned is gone, and its own folders with them.
  ASSERT_EQ(owned.status, 0) << owned.output;
  std::size_t files = 0;
  for (const std::string& path : lines_of(owned.output)) {
    if (path.empty() || path == "/.") continue;
    const bool own_folder = path == "/usr/share/tulm" || path == "/usr/share/doc/tulm";
    if (fs::is_directory(path) && !own_folder) continue;  // shared with other packages
    ++files;
    EXPECT_FALSE(fs::exists(path)) << path << " was left behind";
  }
  EXPECT_GE(files, 15u) << owned.output;  // the list was really read
  for (const char* path : {"/usr/games/tulm", "/usr/bin/tulm-capture", "/usr/bin/tulm-pack", "/usr/share/tulm",
                           "/usr/share/doc/tulm", "/usr/share/man/man6/tulm.6.gz",
                           "/usr/share/applications/tulm.desktop", "/usr/share/icons/hicolor/256x256/apps/tulm.png"})
    EXPECT_FALSE(fs::exists(path)) << path << " was left behind";
}

}  // namespace
