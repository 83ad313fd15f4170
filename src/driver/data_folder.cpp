/*
 * Builds a list of folders to try and takes the first that passes the file tests. The search and
 * the failure report each build the list anew, so a change of current folder between them changes
 * what the report names. Filesystem queries take an error code, so a failed one counts as not
 * found.
 */
#include "driver/data_folder.h"

#include <algorithm>

#include "pack/pack.h"

#ifndef TULM_INSTALLED_DATA_DIR
#define TULM_INSTALLED_DATA_DIR "/usr/local/share/tulm"
#endif

namespace fs = std::filesystem;

fs::path installed_data_folder() { return fs::path(TULM_INSTALLED_DATA_DIR); }

fs::path program_folder() {
  std::error_code ec;
  // This link exists on Linux; where it cannot be read the result is an empty path.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

fs::path data_folder_beside_program(const char* from_program) {
  const fs::path bin = program_folder();
  // An empty folder must stay empty, or from_program would be taken relative to the current
  // folder. Otherwise /opt/bin with ../share/tulm becomes /opt/share/tulm, worked out on the text
  // alone.
  return bin.empty() ? fs::path() : (bin / from_program).lexically_normal();
}

bool holds_scene_data(const fs::path& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(dir / "tulm.dat", ec) || !pack_loose_path(dir.c_str(), "tulm.3ds").empty();
}

bool holds_show_data(const fs::path& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  return holds_scene_data(dir) && fs::is_regular_file(dir / "tulm.xm", ec);
}

std::vector<fs::path> data_folder_candidates(const std::string& named, const char* from_program) {
  if (!named.empty()) return {fs::path(named)};
  std::error_code ec;
  std::vector<fs::path> all;
  // A source that fails gives an empty path and is dropped. Duplicates are found by comparing
  // paths, so two spellings of one folder both stay.
  for (const fs::path& dir :
       {fs::current_path(ec), program_folder(), data_folder_beside_program(from_program), installed_data_folder()})
    if (!dir.empty() && std::find(all.begin(), all.end(), dir) == all.end()) all.push_back(dir);
  return all;
}

fs::path find_data_folder(const std::string& named, const char* from_program) {
  for (const fs::path& dir : data_folder_candidates(named, from_program))
    if (holds_show_data(dir)) return dir;
  return {};
}

std::string data_folder_report(const char* program, const std::string& named, const char* from_program) {
  std::string text = std::string(program) + ": no folder holds both tulm.dat and tulm.xm; looked in:\n";
  for (const fs::path& dir : data_folder_candidates(named, from_program)) {
    std::error_code ec;
    std::string missing;
    if (!fs::is_directory(dir, ec)) {
      missing = "no such folder";
    } else {
      if (!holds_scene_data(dir)) missing = "tulm.dat";
      // With both absent the line ends "tulm.dat and tulm.xm missing".
      if (!fs::is_regular_file(dir / "tulm.xm", ec)) missing += (missing.empty() ? "" : " and ") + std::string("tulm.xm");
      missing += missing.empty() ? "both there" : " missing";
    }
    text += "  " + dir.string() + ": " + missing + "\n";
  }
  return text;
}
