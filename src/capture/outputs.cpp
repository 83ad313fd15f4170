#include "capture/outputs.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

std::string capture_frame_name(std::int64_t frame) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
  return name;
}

bool capture_is_output_name(const std::string& name) {
  for (const char* own : {kCaptureWavName, kCaptureVideoName, kCaptureVideoPartName, kCaptureAudioPartName})
    if (name == own) return true;
  // frame_ and at least six digits (more past frame 999999), then .png.
  constexpr std::string_view prefix = "frame_", suffix = ".png";
  if (name.size() < prefix.size() + 6 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

bool capture_remove_earlier(const std::string& dir, std::int64_t& removed, std::string& error) {
  namespace fs = std::filesystem;
  removed = 0;
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if ((fs::is_regular_file(st) || fs::is_symlink(st)) && capture_is_output_name(it->path().filename().string()))
      stale.push_back(it->path());
  }
  if (ec) {
    error = "cannot read the output folder " + dir + ": " + ec.message();
    return false;
  }
  for (const fs::path& file : stale) {
    if (!fs::remove(file, ec) && ec) {
      error = "cannot remove " + file.string() + " of an earlier capture: " + ec.message();
      return false;
    }
  }
  removed = static_cast<std::int64_t>(stale.size());
  return true;
}
