#include "driver/data_folder.h"

#ifndef TULM_INSTALLED_DATA_DIR
#define TULM_INSTALLED_DATA_DIR "/usr/local/share/tulm"
#endif
// From the folder the program is installed in (bin for the tools, games for
// the show) to the installed data folder; set by the build for each.
#ifndef TULM_DATA_DIR_FROM_PROGRAM
#define TULM_DATA_DIR_FROM_PROGRAM "../share/tulm"
#endif

namespace fs = std::filesystem;

fs::path installed_data_folder() { return fs::path(TULM_INSTALLED_DATA_DIR); }

fs::path program_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

fs::path data_folder_beside_program() {
  const fs::path bin = program_folder();
  return bin.empty() ? fs::path() : (bin / TULM_DATA_DIR_FROM_PROGRAM).lexically_normal();
}

bool holds_show_data(const fs::path& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(dir / "tulm.dat", ec) && fs::is_regular_file(dir / "tulm.xm", ec);
}

fs::path find_data_folder(const std::string& named) {
  if (!named.empty()) return holds_show_data(named) ? fs::path(named) : fs::path();
  std::error_code ec;
  const fs::path candidates[] = {fs::current_path(ec), program_folder(), data_folder_beside_program(),
                                 installed_data_folder()};
  for (const fs::path& dir : candidates)
    if (holds_show_data(dir)) return dir;
  return {};
}
