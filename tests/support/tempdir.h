// A temporary folder for a test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

struct TempDir {
  std::filesystem::path path;
};

inline TempDir tempdir_make(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  char* made = mkdtemp(pattern.data());
  return TempDir{made ? std::filesystem::path(made) : std::filesystem::path()};
}

inline void tempdir_remove(const TempDir& dir) {
  std::error_code ignored;
  if (!dir.path.empty()) std::filesystem::remove_all(dir.path, ignored);
}
