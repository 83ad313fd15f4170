// The screenshot module's parts that its tests call with their own values.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

// The value that a user-dirs.dirs file (shell syntax, as xdg-user-dirs
// writes it: XDG_NAME_DIR="$HOME/Folder" or XDG_NAME_DIR="/absolute") gives
// XDG_<name>_DIR, with a leading $HOME or ${HOME} replaced by `home` and
// the quoting undone; the last assignment wins. Empty when the file gives
// none, or none that is an absolute path (a value needing an empty `home`
// gives none).
std::string user_dirs_value(std::string_view text, std::string_view name, const std::string& home);

// pictures_folder() for the given HOME and XDG_CONFIG_HOME (either may be
// null or empty).
std::filesystem::path pictures_folder_for(const char* home, const char* config_home);

// "tulm-YYYYMMDD-HHMMSS-N.png" for the broken-down time `when`.
std::string screenshot_name(const std::tm& when, int number);
