// Video, palette and keyboard of the offline backend: the screen is the last
// picture shown, the palette the one the display would hold, the keyboard a
// script of keys by time. Frames go out as PNG files, encoded on worker
// threads so the show's own thread only copies the picture.
#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/capture.h"
#include "platform/palette.h"
#include "platform/video.h"

namespace {

bool GraphicsModeSet = false;
std::vector<std::uint8_t> DrawnPixels;  // what ScreenPixels points into
std::vector<std::uint8_t> ShownPixels;  // the picture on the simulated screen


std::size_t NextKey = 0;
std::int64_t NextFrame = 0;

// ---- PNG writers ----

struct FrameJob {
  std::int64_t number = 0;
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;    // width * height palette indices
  std::array<png_color, 256> palette;  // 8-bit components
};

constexpr int kMaxWriters = 16;

// Jobs are reused: the show's thread takes a free one, fills it and queues
// it; a writer takes the oldest queued job, encodes it and frees it.
std::mutex QueueLock;
std::condition_variable QueueChanged;
std::vector<FrameJob> Jobs;
std::vector<std::size_t> FreeJobs;    // a stack of free job indices
std::vector<std::size_t> ReadyRing;   // queued job indices, oldest at ReadyHead
std::size_t ReadyHead = 0, ReadyCount = 0;
int Encoding = 0;
bool WritersStopping = false;
std::vector<std::thread> Writers;

std::atomic<bool> WriteFailed{false};
std::mutex FailureLock;
std::string FailureText;

void record_failure(const std::string& text) {
  std::lock_guard<std::mutex> hold(FailureLock);
  if (!WriteFailed.load()) FailureText = text;
  WriteFailed.store(true);
}

// libpng reports errors through a jump back into write_png.
void png_error_to_failure(png_structp png, png_const_charp message) {
  record_failure(std::string("PNG encoder: ") + message);
  png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// Nothing with a destructor may live in this frame between setjmp and the
// end, since the error path jumps over it.
bool encode_png(std::FILE* f, const FrameJob& job, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_to_failure, png_warning_ignored);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    record_failure("PNG encoder: out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  // Paletted pictures compress best without row filters; level 3 is close to
  // the default's size at a fraction of its time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(job.width), static_cast<png_uint_32>(job.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_PLTE(png, info, job.palette.data(), 256);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void write_png(const FrameJob& job, std::vector<png_bytep>& rows) {
  const std::string path = CaptureConfig.out_dir + "/" + capture_frame_name(job.number);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    record_failure("cannot write " + path + ": " + std::strerror(errno));
    return;
  }
  rows.resize(static_cast<std::size_t>(job.height));
  for (int y = 0; y < job.height; ++y)
    rows[y] = const_cast<png_bytep>(job.pixels.data() + static_cast<std::size_t>(y) * job.width);
  const bool encoded = encode_png(f, job, rows.data());
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  const int saved = errno;
  if (std::fclose(f) != 0 || !flushed) {
    if (encoded) record_failure("cannot write " + path + ": " + std::strerror(flushed ? errno : saved));
  }
}

void writer_loop() {
  std::vector<png_bytep> rows;
  for (;;) {
    std::size_t job;
    {
      std::unique_lock<std::mutex> hold(QueueLock);
      QueueChanged.wait(hold, [] { return WritersStopping || ReadyCount > 0; });
      if (ReadyCount == 0) return;  // stopping, and nothing is left
      job = ReadyRing[ReadyHead];
      ReadyHead = (ReadyHead + 1) % ReadyRing.size();
      --ReadyCount;
      ++Encoding;
    }
    if (!WriteFailed.load()) write_png(Jobs[job], rows);
    {
      std::lock_guard<std::mutex> hold(QueueLock);
      FreeJobs.push_back(job);
      --Encoding;
    }
    QueueChanged.notify_all();
  }
}

void stop_writers_at_exit() {
  std::string ignored;
  capture_frames_done(ignored);
}

void start_writers() {
  if (!Writers.empty()) return;
  // Any way out through exit (a data error in the middle of the show too)
  // must first let the writers finish: a running thread may not be destroyed.
  static bool exit_handler_set = false;
  if (!exit_handler_set) {
    std::atexit(stop_writers_at_exit);
    exit_handler_set = true;
  }
  int count = CaptureConfig.jobs;
  if (count <= 0) count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  count = std::clamp(count, 1, kMaxWriters);
  // Two jobs per writer: one being encoded, one being filled or queued.
  const std::size_t job_count = static_cast<std::size_t>(2 * count);
  Jobs.assign(job_count, FrameJob{});
  FreeJobs.clear();
  for (std::size_t i = job_count; i-- > 0;) FreeJobs.push_back(i);
  ReadyRing.assign(job_count, 0);
  ReadyHead = ReadyCount = 0;
  WritersStopping = false;
  for (int i = 0; i < count; ++i) Writers.emplace_back(writer_loop);
}

// The 8-bit value the X display shows for a 6-bit component.
std::uint8_t expand6(std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); }

void queue_frame(std::int64_t number) {
  if (Writers.empty()) start_writers();
  std::size_t job;
  {
    std::unique_lock<std::mutex> hold(QueueLock);
    QueueChanged.wait(hold, [] { return !FreeJobs.empty(); });
    job = FreeJobs.back();
    FreeJobs.pop_back();
  }
  FrameJob& j = Jobs[job];
  j.number = number;
  // Before the graphics mode is set and after it is left, the screen is black.
  const bool on = GraphicsModeSet && !ShownPixels.empty();
  j.width = on ? ScreenWidth : 640;
  j.height = on ? ScreenHeight : 480;
  const std::size_t size = static_cast<std::size_t>(j.width) * j.height;
  if (on)
    j.pixels.assign(ShownPixels.begin(), ShownPixels.begin() + static_cast<std::ptrdiff_t>(size));
  else
    j.pixels.assign(size, 0);
  for (int i = 0; i < 256; ++i) {
    j.palette[i].red = on ? expand6(DisplayedPalette[3 * i + 0]) : 0;
    j.palette[i].green = on ? expand6(DisplayedPalette[3 * i + 1]) : 0;
    j.palette[i].blue = on ? expand6(DisplayedPalette[3 * i + 2]) : 0;
  }
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    ReadyRing[(ReadyHead + ReadyCount) % ReadyRing.size()] = job;
    ++ReadyCount;
  }
  QueueChanged.notify_all();
}


}  // namespace

std::string capture_frame_name(std::int64_t frame) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
  return name;
}

std::int64_t capture_frame_time(std::int64_t frame) { return frame * kClockUnitsPerSecond / CaptureConfig.fps; }

std::int64_t capture_first_frame_at(std::int64_t time) {
  if (time <= 0) return 0;
  const std::int64_t scaled = time * CaptureConfig.fps;
  return (scaled + kClockUnitsPerSecond - 1) / kClockUnitsPerSecond;
}

FrameMotion* MotionCounting = nullptr;

namespace {

void measure_motion_until(std::int64_t time) {
  FrameMotion& m = *MotionCounting;
  if (m.right < m.left || m.bottom < m.top) return;
  if (m.next_frame < 0) m.next_frame = capture_first_frame_at(CaptureConfig.from);
  const bool on = GraphicsModeSet && !ShownPixels.empty();
  const int w = m.right - m.left + 1;
  m.last.resize(static_cast<std::size_t>(w) * (m.bottom - m.top + 1), 0);
  for (;; ++m.next_frame) {
    const std::int64_t at = capture_frame_time(m.next_frame);
    if (at >= time || (CaptureConfig.to >= 0 && at >= CaptureConfig.to)) break;
    if (m.first_frame < 0) m.first_frame = m.next_frame;
    std::uint32_t changed = 0;
    for (int y = m.top; y <= m.bottom; ++y) {
      std::uint8_t* last = m.last.data() + static_cast<std::size_t>(y - m.top) * w;
      for (int x = 0; x < w; ++x) {
        const bool inside = on && y < ScreenHeight && m.left + x < ScreenWidth;
        const std::uint8_t p = inside ? ShownPixels[static_cast<std::size_t>(y) * ScreenWidth + m.left + x] : 0;
        changed += p != last[x];
        last[x] = p;
      }
    }
    m.changed.push_back(changed);
    m.tags.push_back(m.tag ? *m.tag : 0);
  }
}

}  // namespace

void capture_write_frames_until(std::int64_t time) {
  if (MotionCounting) measure_motion_until(time);
  if (!CaptureConfig.write_frames) return;
  if (NextFrame == 0) NextFrame = capture_first_frame_at(CaptureConfig.from);
  for (;;) {
    const std::int64_t at = capture_frame_time(NextFrame);
    if (at >= time || (CaptureConfig.to >= 0 && at >= CaptureConfig.to)) break;
    if (WriteFailed.load()) break;
    queue_frame(NextFrame);
    if (CaptureResult.first_frame < 0) CaptureResult.first_frame = NextFrame;
    ++CaptureResult.frames_written;
    ++NextFrame;
  }
}

bool capture_frames_done(std::string& error) {
  if (!Writers.empty()) {
    {
      std::lock_guard<std::mutex> hold(QueueLock);
      WritersStopping = true;
    }
    QueueChanged.notify_all();
    for (std::thread& t : Writers) t.join();
    Writers.clear();
  }
  if (!WriteFailed.load()) return true;
  std::lock_guard<std::mutex> hold(FailureLock);
  error = FailureText;
  return false;
}

bool capture_frames_failed() { return WriteFailed.load(); }

void capture_reset_video() {
  std::string ignored;
  capture_frames_done(ignored);
  WriteFailed.store(false);
  FailureText.clear();
  close_graphics();
  palette_reset();
  NextKey = 0;
  NextFrame = 0;
}

// ---- Key script ----

namespace {

struct KeyName {
  const char* name;
  int code;
};

constexpr KeyName kKeyNames[] = {
    {"escape", 27}, {"esc", 27},       {"enter", 13},     {"return", 13},
    {"space", 32},  {"backquote", 96}, {"grave", 96},     {"tab", 9},
};

bool same_name(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

const char* capture_key_help() {
  return "Escape (Esc), Enter (Return), Space, Backquote (Grave, or the\n"
         "                      character `), Tab, or any single printable character";
}

bool capture_parse_keys(const std::string& text, std::vector<ScriptedKey>& keys, std::string& error) {
  keys.clear();
  std::string_view rest = text;
  if (trim(rest).empty()) return true;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trim(rest.substr(0, comma));
    const std::size_t at = item.rfind('@');
    if (at == std::string_view::npos) {
      error = "key '" + std::string(item) + "' has no time (write KEY@SECONDS)";
      return false;
    }
    const std::string_view name = trim(item.substr(0, at));
    const std::string_view when = trim(item.substr(at + 1));
    int code = -1;
    for (const KeyName& k : kKeyNames)
      if (same_name(name, k.name)) code = k.code;
    if (code < 0 && name.size() == 1 && name[0] > 32 && name[0] < 127) code = static_cast<unsigned char>(name[0]);
    if (code < 0) {
      error = "unknown key '" + std::string(name) + "'";
      return false;
    }
    std::int64_t time = 0;
    if (!capture_parse_seconds(std::string(when), time)) {
      error = "bad time '" + std::string(when) + "' for key '" + std::string(name) + "'";
      return false;
    }
    keys.push_back(ScriptedKey{time, code});
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Keys at the same moment keep the order they were written in.
  std::stable_sort(keys.begin(), keys.end(), [](const ScriptedKey& a, const ScriptedKey& b) { return a.time < b.time; });
  return true;
}

// ---- video.h ----

int init_graphics(int width, int height, int /*depth*/) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return 0;
  ScreenWidth = width;
  ScreenHeight = height;
  ScreenPitch = width;
  Aspect = static_cast<float>(4 * ScreenHeight) / static_cast<float>(3 * ScreenWidth);
  const std::size_t size = static_cast<std::size_t>(width) * height;
  DrawnPixels.assign(size, 0);
  ShownPixels.assign(size, 0);
  ScreenPixels = DrawnPixels.data();
  GraphicsModeSet = true;
  return 1;
}

int show_frame() {
  flush_palette();
  if (GraphicsModeSet) std::memcpy(ShownPixels.data(), DrawnPixels.data(), ShownPixels.size());
  return 1;
}

int clear_screen_bitmap() {
  if (GraphicsModeSet) std::fill(DrawnPixels.begin(), DrawnPixels.end(), 0);
  return 1;
}

std::uint8_t* get_screen_pixels() { return ScreenPixels; }

void leave_graphics_mode() { GraphicsModeSet = false; }

int close_graphics() {
  leave_graphics_mode();
  ScreenPixels = nullptr;
  return 1;
}

// The frames read DisplayedPalette as they are written.
void palette_to_display() {}

int key_pressed() {
  if (!GraphicsModeSet) return 0;
  return NextKey < CaptureConfig.keys.size() && CaptureConfig.keys[NextKey].time <= CaptureClock ? 1 : 0;
}

// A read with no key waiting blocks until the next scripted key, as a real
// keyboard read would; with none left it returns 0 instead of blocking for
// ever.
int key_read() {
  if (!GraphicsModeSet) return 0;
  flush_palette();
  if (NextKey >= CaptureConfig.keys.size()) return 0;
  const ScriptedKey& k = CaptureConfig.keys[NextKey];
  if (k.time > CaptureClock) capture_advance_to(k.time);
  ++NextKey;
  return k.code & 0xFF;
}

void delay_ms(int ms) {
  flush_palette();
  if (ms > 0) capture_advance_to(CaptureClock + static_cast<std::int64_t>(ms) * kClockUnitsPerMs);
}
