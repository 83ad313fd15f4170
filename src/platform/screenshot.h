// Screenshots: a composed 8-bit picture with its palette, saved as a PNG in
// the user's pictures folder under a name that no other screenshot has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The pictures folder as `xdg-user-dir PICTURES` names it, read from the
// environment and the files alone (no command is run): XDG_PICTURES_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when XDG_CONFIG_HOME is unset
// or not absolute) when that folder exists, else ~/Pictures when it exists;
// empty when there is none, and the caller then uses the current folder.
std::filesystem::path pictures_folder();

struct ScreenshotPicture {
  const std::uint8_t* pixels = nullptr;  // `height` rows of `width` palette indexes
  int width = 0, height = 0;             // 1..65535 each
  const std::uint8_t* palette = nullptr; // 256 x (r, g, b), 8 bits each
};

// Writes `picture` into `folder` as an 8-bit palette PNG named
// tulm-YYYYMMDD-HHMMSS-N.png (the local time now; N the first number from 1
// whose file does not exist yet). The file is created exclusively, so a
// screenshot never overwrites another file, however many are taken in one
// second or by how many programs. Returns the file's path; on failure an
// empty path, with `error` saying why in plain words, and no file is left.
std::filesystem::path screenshot_write(const std::filesystem::path& folder, const ScreenshotPicture& picture,
                                       std::string& error);
