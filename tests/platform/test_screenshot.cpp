// Screenshots: the pictures folder found as xdg-user-dir finds it (checked
// against the files xdg-user-dirs itself writes), and PNG files that hold the
// picture in its palette's colours and never overwrite a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/screenshot.h"
#include "platform/screenshot_internal.h"
#include "support/files.h"
#include "support/png_rgb.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Parent folders are made first because an ofstream creates only the file itself. The stream is a
// temporary, so the text is flushed and the file closed by the end of the statement, and callers
// can read it back at once.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(Screenshot, UserDirsValues) {
  const std::string home = "/home/u";
  // An empty expected value means that the text names no usable folder. The value is read by shell
  // quoting rules: unescaped inner double quotes vanish, adjoining quoted pieces join up, and an
  // escaped dollar stays a plain character, so "\$HOME/p" does not start at the home folder.
  // $HOMEX is a different variable from $HOME, and the later of two assignments wins.
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
      {"XDG_PICTURES_DIR=\"${HOME}/Bilder\"\n", "/home/u/Bilder"},
      {"XDG_PICTURES_DIR=\"/srv/shots\"\n", "/srv/shots"},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},
      {"  XDG_PICTURES_DIR=\"$HOME/a b\"  # spaces\n", "/home/u/a b"},
      {"XDG_PICTURES_DIR=\"$HOME/say \\\"hi\\\" \\$x\"", "/home/u/say \"hi\" $x"},
      {"XDG_PICTURES_DIR=\"$HOME/say \"hi\" there\"", "/home/u/say hi there"},
      {"XDG_PICTURES_DIR='/srv/it'\\''s'", "/srv/it's"},
      {"XDG_PICTURES_DIR=\"\\$HOME/p\"", ""},
      {"XDG_PICTURES_DIR=/srv/bare\n", "/srv/bare"},
      {"XDG_PICTURES_DIR=\"/first\"\nXDG_PICTURES_DIR=\"/second\"\n", "/second"},
      {"# XDG_PICTURES_DIR=\"/commented\"\n", ""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", ""},
      {"XDG_PICTURES_DIRS=\"/other\"\n", ""},
      {"XDG_PICTURES_DIR=\"relative/path\"\n", ""},
      {"XDG_PICTURES_DIR=\"$HOMEX/p\"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(user_dirs_value(c.text, "PICTURES", home), c.value) << c.text;
  // Without a home, a value under $HOME names nothing; an absolute one stays.
  EXPECT_EQ(user_dirs_value("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "PICTURES", ""), "");
  EXPECT_EQ(user_dirs_value("XDG_PICTURES_DIR=\"/srv/shots\"\n", "PICTURES", ""), "/srv/shots");
}

// The order: the configured folder when it exists, else ~/Pictures when it
// exists, else none; XDG_CONFIG_HOME names the file's folder when absolute.
TEST(Screenshot, ThePicturesFolderAndItsFallbacks) {
  ScopedTempDir dir("tulm-shot-folders");
  // With an empty path, the folders below would be relative and land in the current directory, so
  // the test ends here instead.
  ASSERT_FALSE(dir.path.empty());
  const fs::path home = dir.path / "home";
  const fs::path config = dir.path / "config";
  fs::create_directories(home);
  const std::string h = home.string(), c = config.string();
  EXPECT_EQ(pictures_folder_for(h.c_str(), nullptr), fs::path()) << "nothing there yet";
  EXPECT_EQ(pictures_folder_for(nullptr, nullptr), fs::path());

  fs::create_directories(home / "Pictures");
  EXPECT_EQ(pictures_folder_for(h.c_str(), nullptr), home / "Pictures");
  EXPECT_EQ(pictures_folder_for(h.c_str(), ""), home / "Pictures");

  write_text(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Shots\"\n");
  EXPECT_EQ(pictures_folder_for(h.c_str(), nullptr), home / "Pictures") << "the configured folder does not exist";
  fs::create_directories(home / "Shots");
  EXPECT_EQ(pictures_folder_for(h.c_str(), nullptr), home / "Shots");
  EXPECT_EQ(pictures_folder_for(h.c_str(), "relative"), home / "Shots") << "a relative XDG_CONFIG_HOME is ignored";

  // XDG_CONFIG_HOME is where the file is looked for, instead of ~/.config.
  fs::create_directories(dir.path / "elsewhere");
  // The value is an absolute path without $HOME, so the check with a null home further down can
  // still resolve it.
  write_text(config / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + (dir.path / "elsewhere").string() + "\"\n");
  EXPECT_EQ(pictures_folder_for(h.c_str(), c.c_str()), dir.path / "elsewhere");
  EXPECT_EQ(pictures_folder_for(nullptr, c.c_str()), dir.path / "elsewhere");
  fs::remove_all(dir.path / "elsewhere");
  // The file in ~/.config still names Shots, which exists, yet the answer is Pictures:
  // XDG_CONFIG_HOME replaces ~/.config, and the file there is not tried as a second choice.
  EXPECT_EQ(pictures_folder_for(h.c_str(), c.c_str()), home / "Pictures");
}

// The files xdg-user-dirs writes, read as its own xdg-user-dir reads them.
TEST(Screenshot, TheFolderIsTheOneXdgUserDirNames) {
  if (std::system("command -v xdg-user-dirs-update >/dev/null 2>&1 && command -v xdg-user-dir >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdg-user-dirs is not installed";
  ScopedTempDir dir("tulm-shot-xdg");
  ASSERT_FALSE(dir.path.empty());
  const fs::path home = dir.path / "home";
  fs::create_directories(home);
  // env -i drops the settings of whoever runs the test, so the tools see only the home and config
  // folder given here. The shell expands $PATH before env clears it, and LANG=C keeps the default
  // folder names untranslated. The trailing space lets a command be appended directly.
  const std::string env = "env -i PATH=\"$PATH\" LANG=C HOME='" + home.string() + "' XDG_CONFIG_HOME='" +
                          (home / "cfg").string() + "' ";
  // Gives the tool's answer without its trailing newlines. A failed run gives "?", which is not an
  // absolute path and so cannot equal a folder made under the temporary home.
  auto xdg_user_dir = [&] {
    const fs::path out = dir.path / "out.txt";
    if (std::system((env + "xdg-user-dir PICTURES >'" + out.string() + "'").c_str()) != 0) return std::string("?");
    std::string text = file_text(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  const std::string h = home.string(), c = (home / "cfg").string();
  // Its defaults: it makes the folders and names them.
  ASSERT_EQ(std::system((env + "xdg-user-dirs-update").c_str()), 0);
  ASSERT_TRUE(fs::is_directory(xdg_user_dir())) << xdg_user_dir();
  EXPECT_EQ(pictures_folder_for(h.c_str(), c.c_str()), fs::path(xdg_user_dir()));
  // Folders of one's own choosing, with the characters its file escapes
  // (and double quotes, which it does not escape: the shell that
  // xdg-user-dir runs then drops them, and so does the reading here).
  for (const std::string name : {"My Shots", "it's $HOME `x` \\ end", "say \"hi\""}) {
    const fs::path chosen = home / name;
    std::string quoted;
    // Inside single quotes the shell takes everything literally except the single quote itself,
    // which has to close the string, add an escaped quote and open it again: it's becomes it'\''s.
    for (char ch : chosen.string()) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    ASSERT_EQ(std::system((env + "xdg-user-dirs-update --set PICTURES '" + quoted + "'").c_str()), 0) << name;
    // The folder made and compared below is the one the tool reports, not the one asked for, since
    // the two differ for double quotes: say "hi" comes back as say hi. It must exist before the
    // lookup, which passes over a configured folder that is missing.
    const fs::path named = xdg_user_dir();
    if (name.find('"') == std::string::npos) {
      EXPECT_EQ(named, chosen) << name;
    }
    fs::create_directories(named);
    EXPECT_EQ(pictures_folder_for(h.c_str(), c.c_str()), named) << name << ":\n"
                                                                 << file_text(home / "cfg/user-dirs.dirs");
  }
}

TEST(Screenshot, TheNameHoldsTheTimeAndTheNumber) {
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is March and appears as 03 in the name.
  std::tm when{};
  when.tm_year = 2025 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 4;
  when.tm_hour = 5;
  when.tm_min = 6;
  when.tm_sec = 7;
  EXPECT_EQ(screenshot_name(when, 1), "tulm-20250304-050607-1.png");
  EXPECT_EQ(screenshot_name(when, 12), "tulm-20250304-050607-12.png");
}

// An indexed picture with three palette bytes per colour. view() hands out pointers into the two
// vectors, so the TestPicture must outlive the view and its vectors must not be resized meanwhile.
// rgb() gives the expected colour of pixel i as 0xRRGGBB.
struct TestPicture {
  std::vector<std::uint8_t> pixels, palette;
  int width, height;
  ScreenshotPicture view() const { return ScreenshotPicture{pixels.data(), width, height, palette.data()}; }
  std::uint32_t rgb(int i) const {
    const int c = pixels[static_cast<std::size_t>(i)];
    return std::uint32_t{palette[3 * c]} << 16 | std::uint32_t{palette[3 * c + 1]} << 8 | palette[3 * c + 2];
  }
};

// Indices step by 7 across and 13 down, modulo 256, so the pixel at column 2, row 1 holds 27. As 7
// is odd, any 256 neighbours in a row cover all indices. Palette entry 1 is bytes 3 to 5: 122,
// 159, 196. The 256 colours all differ, so a wrong index shows up as a wrong colour.
TestPicture test_picture(int w, int h) {
  TestPicture p{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h), std::vector<std::uint8_t>(768), w, h};
  for (int i = 0; i < w * h; ++i) p.pixels[i] = static_cast<std::uint8_t>((i % w) * 7 + (i / w) * 13);
  for (int i = 0; i < 768; ++i) p.palette[i] = static_cast<std::uint8_t>(i * 37 + 11);
  p.palette[0] = p.palette[1] = p.palette[2] = 0;
  p.palette[765] = p.palette[766] = p.palette[767] = 255;
  return p;
}

TEST(Screenshot, APalettePngOfThePictureThatNeverOverwritesAFile) {
  ScopedTempDir dir("tulm-shot-write");
  ASSERT_FALSE(dir.path.empty());
  const TestPicture picture = test_picture(640, 480);
  // Files of the names this second and the next would take first are kept.
  std::vector<fs::path> kept;
  const std::time_t now = std::time(nullptr);
  // The clock may move on to the next second before the first write, so names for both seconds are
  // taken in advance. With numbers 1 and 2 occupied, a write in either second has to find a later
  // number.
  for (std::time_t t : {now, now + 1}) {
    std::tm when{};
    localtime_r(&t, &when);
    for (int n : {1, 2}) {
      kept.push_back(dir.path / screenshot_name(when, n));
      write_text(kept.back(), "someone's file");
    }
  }
  std::vector<fs::path> written;
  // Several of these writes can fall within one second, where only the number keeps their names
  // apart.
  for (int i = 0; i < 3; ++i) {
    std::string error;
    const fs::path path = screenshot_write(dir.path, picture.view(), error);
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(path.parent_path(), dir.path);
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(tulm-\d{8}-\d{6}-\d+\.png)"))) << path;
    for (const fs::path& other : written) EXPECT_NE(path, other);
    for (const fs::path& k : kept) EXPECT_NE(path, k);
    written.push_back(path);

    const std::vector<std::uint8_t> bytes = file_bytes(path);
    // In a PNG, 8 signature bytes, the header chunk's length and type (4 each), and the width and
    // height (4 each) come first. That puts the bit depth at byte 24 and the colour type at byte
    // 25, where 3 means indexed colour.
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[24], 8) << "bit depth";
    EXPECT_EQ(bytes[25], 3) << "not a palette PNG";
    const RgbPicture back = read_png(path);
    ASSERT_EQ(back.width, 640);
    ASSERT_EQ(back.height, 480);
    int wrong = 0;
    // Mismatches are counted so that a bad file gives one failure, not up to 307,200.
    for (int p = 0; p < 640 * 480; ++p) wrong += back.pixels[p] != picture.rgb(p);
    EXPECT_EQ(wrong, 0) << "pixels not in their palette colour";
  }
  for (const fs::path& k : kept) EXPECT_EQ(file_text(k), "someone's file") << k;
}

TEST(Screenshot, AFolderThatCannotTakeItSaysWhyAndLeavesNothing) {
  ScopedTempDir dir("tulm-shot-fail");
  ASSERT_FALSE(dir.path.empty());
  const TestPicture picture = test_picture(64, 48);
  write_text(dir.path / "a-file", "x");
  // One folder does not exist and the other is a regular file. Both must give an empty path and an
  // error that names the folder.
  for (const fs::path& folder : {dir.path / "missing", dir.path / "a-file"}) {
    std::string error;
    EXPECT_EQ(screenshot_write(folder, picture.view(), error), fs::path()) << folder;
    EXPECT_NE(error.find(folder.string()), std::string::npos) << error;
  }
  std::string error;
  // The folder is writable here, so the refusal can only come from the picture, which has null
  // pointers and zero size.
  EXPECT_EQ(screenshot_write(dir.path, ScreenshotPicture{}, error), fs::path());
  EXPECT_FALSE(error.empty());
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path)) left.push_back(entry.path().filename());
  // The listing shows that no partial file stayed behind and that the missing folder was not
  // created on the way.
  EXPECT_EQ(left, std::vector<fs::path>{"a-file"});
}

}  // namespace
