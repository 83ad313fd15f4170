// Temporary folders for tests, removed with everything in them.
//
// ScopedTempDir removes its folder when it goes out of scope, so a failed
// ASSERT (which returns from the test) takes it too. Every folder made here,
// also by tempdir_make, is removed as well when the process ends through
// exit() before that: a death-test child that re-ran the fixture's set-up, or
// the tested code ending through fatal_error. A folder is removed only by the
// process that made it, so a forked child that exits never takes its
// parent's folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace tempdir_detail {

struct Made {
  pid_t owner;
  std::string path;
};

// Never destroyed: the exit handler may run after static destructors.
inline std::vector<Made>& made() {
  static auto* folders = new std::vector<Made>;
  return *folders;
}

inline std::mutex& lock() {
  static auto* m = new std::mutex;
  return *m;
}

inline void remove_own_at_exit() {
  std::lock_guard<std::mutex> hold(lock());
  const pid_t self = getpid();
  for (const Made& m : made()) {
    std::error_code ignored;
    if (m.owner == self) std::filesystem::remove_all(m.path, ignored);
  }
  made().clear();
}

inline void keep(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock());
  static bool handler_set = false;
  if (!handler_set) {
    std::atexit(remove_own_at_exit);
    handler_set = true;
  }
  made().push_back(Made{getpid(), path});
}

inline void forget(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock());
  auto& all = made();
  for (auto it = all.begin(); it != all.end();)
    it = (it->path == path) ? all.erase(it) : it + 1;
}

}  // namespace tempdir_detail

struct TempDir {
  std::filesystem::path path;
};

// A new folder "<temp>/<prefix>-XXXXXX"; an empty path when none could be made.
inline TempDir tempdir_make(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) return TempDir{};
  tempdir_detail::keep(made);
  return TempDir{std::filesystem::path(made)};
}

inline void tempdir_remove(const TempDir& dir) {
  if (dir.path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir.path, ignored);
  tempdir_detail::forget(dir.path.string());
}

// A temporary folder for one scope.
struct ScopedTempDir {
  explicit ScopedTempDir(const char* prefix) : path(tempdir_make(prefix).path) {}
  ~ScopedTempDir() { tempdir_remove(TempDir{path}); }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  std::filesystem::path path;
};
