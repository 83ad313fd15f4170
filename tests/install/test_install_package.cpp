// The Debian package: cpack builds it from the build folder, it holds the
// installed tree under /usr with dependencies that dpkg-shlibdeps computed
// from the programs; in CI (as root) apt installs it, the installed programs
// run, and it is removed again, leaving the machine as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_util.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

bool on_path(const char* program) { return run_command({"sh", "-c", std::string("command -v ") + program}).status == 0; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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

  const CommandResult listing = run_command({"dpkg-deb", "-c", package_.string()});
  ASSERT_EQ(listing.status, 0) << listing.output;
  for (const char* path : {"./usr/bin/tulm", "./usr/bin/tulm-capture", "./usr/bin/tulm-pack", "./usr/share/tulm/tulm.dat",
                           "./usr/share/tulm/tulm.xm", "./usr/share/man/man6/tulm.6.gz",
                           "./usr/share/man/man1/tulm-capture.1.gz", "./usr/share/man/man1/tulm-pack.1.gz",
                           "./usr/share/applications/tulm.desktop",
                           "./usr/share/icons/hicolor/256x256/apps/tulm.png",
                           "./usr/share/icons/hicolor/48x48/apps/tulm.png"}) {
    const std::string want = std::string(" ") + path;
    bool listed = false;
    for (const std::string& line : lines_of(listing.output))
      listed = listed || (line.size() >= want.size() && line.compare(line.size() - want.size(), want.size(), want) == 0);
    EXPECT_TRUE(listed) << path << " not in the package:\n" << listing.output;
  }
  // Nothing outside /usr (no files of the build or of a temporary folder).
  for (const std::string& line : lines_of(listing.output))
    EXPECT_TRUE(has(line, " ./usr/")) << line;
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

  const fs::path work = dir_.path / "run";
  fs::create_directories(work);
  const CommandResult version = run_command({"/usr/bin/tulm-capture", "--version"}, work.string());
  const CommandResult capture =
      run_command({"/usr/bin/tulm-capture", "--to", "1", "--no-video", "--out", "out"}, work.string());

  std::vector<std::string> purge = {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "purge", "-y", "-q"};
  purge.insert(purge.end(), added.begin(), added.end());
  const CommandResult removed = run_command(purge, "/", 300);

  EXPECT_EQ(version.status, 0) << version.output;
  EXPECT_EQ(version.output, "tulm-capture " TULM_VERSION "\n");
  EXPECT_EQ(capture.status, 0) << capture.output;
  EXPECT_TRUE(fs::exists(work / "out/frame_000069.png")) << capture.output;
  EXPECT_TRUE(std::find(added.begin(), added.end(), "tulm") != added.end());
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_EQ(installed_packages(), before);
  for (const char* path : {"/usr/bin/tulm", "/usr/bin/tulm-capture", "/usr/share/tulm", "/usr/share/man/man6/tulm.6.gz",
                           "/usr/share/applications/tulm.desktop", "/usr/share/icons/hicolor/256x256/apps/tulm.png"})
    EXPECT_FALSE(fs::exists(path)) << path << " was left behind";
}

}  // namespace
