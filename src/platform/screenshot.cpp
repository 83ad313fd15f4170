/*
 * Saves a palette picture as a PNG under a fresh time-stamped name and finds the folder for it.
 * The folder search parses user-dirs.dirs as text and accepts only a directory that exists.
 * Writing first claims a name by creating the file, then hands that same descriptor to libpng, so
 * nothing can take the name in between. A failure after the create removes the file again.
 */
#include "platform/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/screenshot_internal.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMostPerSecond = 9999;  // screenshots tried under one second's name

// The error_code overload keeps an unreadable path from throwing; such a path counts as no folder.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// One shell word of a user-dirs.dirs line from `at`, as the shell that
// xdg-user-dir runs reads it: double-quoted stretches with their backslash
// escapes, single-quoted ones as they stand and bare characters, run
// together up to an unquoted space or comment.
std::string shell_word(std::string_view line, std::size_t at) {
  std::string word;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '#') {
    const char c = line[at++];
    if (c == '"') {
      for (; at < line.size() && line[at] != '"'; ++at) {
        // Between double quotes a backslash escapes only these four characters: a\$b gives a$b,
        // while a\b keeps its backslash.
        if (line[at] == '\\' && at + 1 < line.size() && std::strchr("\"\\$`", line[at + 1]) != nullptr) ++at;
        word += line[at];
      }
      ++at;  // the closing quote
    } else if (c == '\'') {
      // Without a closing quote the rest of the line is taken; `at` then ends one past the size,
      // which the loop's test still stops on.
      const std::size_t end = std::min(line.find('\'', at), line.size());
      word.append(line.substr(at, end - at));
      at = end + 1;
    } else if (c == '\\' && at < line.size()) {
      word += line[at++];
    } else {
      word += c;
    }
  }
  return word;
}

// Libpng's errors end the write through its jump; nothing here needs a
// destructor, so the jump skips none.
bool write_png(std::FILE* out, const ScreenshotPicture& picture) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Neither pointer changes after setjmp, so both can still be destroyed when a later libpng error
  // lands here.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = png_color{picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]};
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  // Rows are packed without padding. The offset is computed in size_t because 65535 x 65535 would
  // overflow an int.
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, picture.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string user_dirs_value(std::string_view text, std::string_view name, const std::string& home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR=";
  std::string found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line.compare(first, key.size(), key) != 0) continue;
    // $HOME, quoted or not, is expanded where xdg-user-dirs writes it: at
    // the start (an escaped \$HOME is the text itself).
    std::string raw(line.substr(first + key.size()));
    std::string prefix;
    // With home /home/u, "$HOME/Pics" in quotes loses its variable and becomes "/Pics", still
    // quoted; shell_word strips the quotes and home goes in front, giving /home/u/Pics. Working on
    // the raw text is what tells $HOME from an escaped \$HOME.
    const std::size_t quote = raw.starts_with('"') ? 1 : 0;
    bool needs_home = false;
    for (std::string_view var : {"$HOME", "${HOME}"}) {
      if (raw.compare(quote, var.size(), var) != 0) continue;
      const std::size_t after = quote + var.size();
      // A longer variable name stays unexpanded, so its value starts with $ and is rejected below
      // as not absolute.
      if (after < raw.size() && raw[after] != '/' && raw[after] != '"' && raw[after] != ' ') break;  // $HOMEX
      raw.erase(quote, var.size());
      needs_home = true;
      break;
    }
    std::string value = shell_word(raw, 0);
    if (needs_home) value = home.empty() ? std::string() : home + value;
    // A later unusable assignment also clears an earlier good one.
    found = !value.empty() && value[0] == '/' ? value : std::string();
  }
  return found;
}

fs::path pictures_folder_for(const char* home, const char* config_home) {
  const std::string home_dir = home != nullptr ? home : "";
  fs::path config;
  if (config_home != nullptr && config_home[0] == '/') config = config_home;
  else if (!home_dir.empty()) config = fs::path(home_dir) / ".config";
  if (!config.empty()) {
    std::ifstream in(config / "user-dirs.dirs");
    std::stringstream text;
    // A missing file leaves the text empty, so no folder is named and the search falls through to
    // ~/Pictures.
    text << in.rdbuf();
    const fs::path named = user_dirs_value(text.str(), "PICTURES", home_dir);
    if (is_folder(named)) return named;
  }
  if (!home_dir.empty() && is_folder(fs::path(home_dir) / "Pictures")) return fs::path(home_dir) / "Pictures";
  return {};
}

fs::path pictures_folder() { return pictures_folder_for(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME")); }

std::string screenshot_name(const std::tm& when, int number) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
  return "tulm-" + std::string(stamp) + "-" + std::to_string(number) + ".png";
}

fs::path screenshot_write(const fs::path& folder, const ScreenshotPicture& picture, std::string& error) {
  error.clear();
  if (picture.pixels == nullptr || picture.palette == nullptr || picture.width < 1 || picture.height < 1 ||
      picture.width > 65535 || picture.height > 65535) {
    error = "there is no picture to save";
    return {};
  }
  // The time is read once, so all attempts share one stamp even if the second changes meanwhile.
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  fs::path path;
  int fd = -1;
  for (int n = 1; n <= kMostPerSecond && fd < 0; ++n) {
    path = folder / screenshot_name(when, n);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only a taken name is worth another number; a missing folder or a denied permission would
    // fail the same way for each.
    if (fd < 0 && errno != EEXIST) {
      error = "cannot create " + path.string() + ": " + std::strerror(errno);
      return {};
    }
  }
  if (fd < 0) {
    error = "too many screenshots in " + folder.string() + " this second";
    return {};
  }
  // From here the stream owns the descriptor; only when fdopen fails must it be closed by hand.
  std::FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    close(fd);
    unlink(path.c_str());
    return {};
  }
  // Cleared so that a libpng error without a system cause doesn't report a stale reason.
  errno = 0;
  // The flush brings out write errors such as a full disk while errno can still be saved, before
  // fclose may change it.
  const bool written = write_png(out, picture) && std::fflush(out) == 0 && std::ferror(out) == 0;
  const int write_errno = errno;
  // fclose stands first so that the stream is closed even when the write has already failed.
  if (std::fclose(out) != 0 || !written) {
    error = "cannot write " + path.string();
    if (write_errno != 0) error += std::string(": ") + std::strerror(write_errno);
    unlink(path.c_str());
    return {};
  }
  return path;
}
