/*
 * Names the capture's files, clears out those of an earlier run and judges whether the disk can
 * hold a new one. Clearing out and the free-space override both recognise files through
 * capture_is_output_name, so a new kind of output has to be added there. capture_space_check
 * compares an estimate, such as one from capture_space_estimate, with capture_free_bytes.
 */
#include "capture/outputs.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "capture/settings.h"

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
  // The shortest match has 6 + 6 + 4 = 16 characters, so "frame_00012.png" with 15 is refused.
  // This test also keeps the suffix position below from wrapping under zero.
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
  // Names are gathered first and removed afterwards, so the folder does not change while it is
  // being read.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status looks at the link itself, so a link counts even when its target is a folder
    // or missing; the removal below then deletes the link and leaves the target.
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
    // remove also returns false when the file has already gone, but with `ec` clear, and that is
    // no failure.
    if (!fs::remove(file, ec) && ec) {
      error = "cannot remove " + file.string() + " of an earlier capture: " + ec.message();
      return false;
    }
  }
  removed = static_cast<std::int64_t>(stale.size());
  return true;
}

// Frames and video grow with the square of the scale, sound does not. For example, 10 s at 30 fps
// and scale 2 gives 300 frames x 48 KB x 4 = 56.25 MB of PNG files.
CaptureSpace capture_space_estimate(const CaptureSettings& settings, double seconds, bool video) {
  CaptureSpace s;
  if (seconds <= 0) return s;
  const std::int64_t area = static_cast<std::int64_t>(settings.scale) * settings.scale;
  if (settings.write_frames)
    s.frames = static_cast<std::int64_t>(seconds * settings.fps) * kCaptureFrameBytesEstimate * area;
  if (settings.write_audio) s.sound = static_cast<std::int64_t>(seconds * kCaptureSoundBytesPerSecond);
  if (video) {
    const std::int64_t rate = settings.encode == VideoEncode::upload ? kCaptureUploadVideoBytesPerSecond
                                                                     : kCaptureQuickVideoBytesPerSecond;
    // The encoders' own files stay until the MP4 is made from them: twice.
    s.video = 2 * static_cast<std::int64_t>(seconds * static_cast<double>(rate * area));
  }
  return s;
}

std::int64_t capture_free_bytes(const std::string& dir) {
  if (const char* seam = std::getenv("TULM_CAPTURE_FREE_BYTES"); seam != nullptr && *seam != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long free = std::strtoll(seam, &end, 10);
    // The whole value must be a number of zero or more; anything else, such as "12x" or "-5",
    // falls through to the real disk.
    if (errno == 0 && end != nullptr && *end == '\0' && free >= 0) {
      namespace fs = std::filesystem;
      std::int64_t held = 0;
      std::error_code ec;
      for (fs::directory_iterator it(dir, ec), e; !ec && it != e; it.increment(ec)) {
        std::error_code size_ec;
        const std::uintmax_t size = it->file_size(size_ec);
        if (!size_ec && capture_is_output_name(it->path().filename().string())) held += static_cast<std::int64_t>(size);
      }
      // Held at zero, because a negative result would read as "cannot be told" and let the check
      // pass.
      return std::max<std::int64_t>(0, free - held);
    }
  }
  struct statvfs info {};
  if (statvfs(dir.c_str(), &info) != 0) return -1;
  // f_bavail counts blocks of f_frsize bytes.
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

namespace {

std::string megabytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

bool capture_space_check(const std::string& dir, const CaptureSpace& need, const std::string& stretch,
                         std::string& error) {
  const std::int64_t free = capture_free_bytes(dir);
  if (free < 0 || need.total() <= free) return true;
  std::string parts;
  auto part = [&](const char* what, std::int64_t bytes) {
    // Parts of zero bytes are left out, giving for example "frames 20.0 MB, sound 1.7 MB" when no
    // video is made.
    if (bytes > 0) parts += (parts.empty() ? "" : ", ") + std::string(what) + " " + megabytes(bytes);
  };
  part("frames", need.frames);
  part("sound", need.sound);
  part("video", need.video);
  error = "the disk of " + dir + " has " + megabytes(free) + " free, and the capture would write about " +
          megabytes(need.total()) + " in " + stretch + " (" + parts +
          "); it stops rather than fill the disk: free some space, or write less (--to, --no-frames, --no-video, "
          "a smaller --scale or --fps)";
  return false;
}
