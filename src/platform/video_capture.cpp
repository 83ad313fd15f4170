// Video, palette and keyboard of the offline backend: the screen is the last
// picture shown, the palette the one the display would hold, the keyboard a
// script of keys by time. Frames go out as PNG files and, for the video, as
// raw pictures through a pipe to ffmpeg; both are made on worker threads so
// the show's own thread only copies the picture.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

// ---- Frame writers ----

struct FrameJob {
  std::int64_t number = 0;
  int width = 0, height = 0;           // the show's picture, before scaling
  std::vector<std::uint8_t> pixels;    // width * height palette indices
  std::array<png_color, 256> palette;  // 8-bit components
  int users = 0;                       // writers (PNG, video) yet to read it
  std::int64_t video_order = 0;        // place in the video's frame order
  std::vector<std::uint8_t> yuv;       // the video's picture
};

// Job indices in the order queued.
struct JobRing {
  std::vector<std::size_t> slots;
  std::size_t head = 0, count = 0;
};

void ring_reset(JobRing& r, std::size_t size) {
  r.slots.assign(size, 0);
  r.head = r.count = 0;
}

void ring_push(JobRing& r, std::size_t job) {
  r.slots[(r.head + r.count) % r.slots.size()] = job;
  ++r.count;
}

std::size_t ring_pop(JobRing& r) {
  const std::size_t job = r.slots[r.head];
  r.head = (r.head + 1) % r.slots.size();
  --r.count;
  return job;
}

constexpr int kMaxWriters = 16;
// Threads that turn pictures into the video's format; they hand them to the
// pipe in frame order, one at a time.
constexpr int kVideoConverters = 3;
// Pictures queued for the video beyond those the PNG writers hold, so the
// show runs ahead of the encoder by a few frames.
constexpr std::size_t kVideoJobs = 2 * kVideoConverters + 2;

// Jobs are reused: the show's thread takes a free one, fills it and queues
// it for the PNG writers (any of them, in any order) and for the video
// writer (one thread, in order); the last to finish with it frees it.
std::mutex QueueLock;
std::condition_variable QueueChanged;
std::vector<FrameJob> Jobs;
std::vector<std::size_t> FreeJobs;  // a stack of free job indices
JobRing PngQueue, VideoQueue;
bool WritersStopping = false;
std::vector<std::thread> Writers;   // the PNG writers, then the video converters
std::int64_t VideoQueued = 0;       // pictures given to the video converters
std::int64_t VideoSent = 0;         // pictures written to the pipe, in order

std::atomic<bool> WriteFailed{false};
std::mutex FailureLock;
std::string FailureText;

// The encoder: ffmpeg reading raw pictures from a pipe.
pid_t EncoderPid = -1;
int EncoderPipe = -1;  // our end
int EncoderWidth = 0, EncoderHeight = 0;

void record_failure(const std::string& text) {
  std::lock_guard<std::mutex> hold(FailureLock);
  if (!WriteFailed.load()) FailureText = text;
  WriteFailed.store(true);
}

void release_job(std::size_t job) {
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    if (--Jobs[job].users == 0) FreeJobs.push_back(job);
  }
  QueueChanged.notify_all();
}

// Waits for a job in `queue`; false once the writers stop and it is empty.
bool take_job(JobRing& queue, std::size_t& job) {
  std::unique_lock<std::mutex> hold(QueueLock);
  QueueChanged.wait(hold, [&] { return WritersStopping || queue.count > 0; });
  if (queue.count == 0) return false;
  job = ring_pop(queue);
  return true;
}

// ---- PNG ----

// libpng reports errors through a jump back into write_png.
void png_error_to_failure(png_structp png, png_const_charp message) {
  record_failure(std::string("PNG encoder: ") + message);
  png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// Nothing with a destructor may live in this frame between setjmp and the
// end, since the error path jumps over it. `row` holds one scaled row.
bool encode_png(std::FILE* f, const FrameJob& job, int scale, std::uint8_t* row) {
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
  const int width = job.width * scale, height = job.height * scale;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_PLTE(png, info, job.palette.data(), 256);
  png_write_info(png, info);
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* source = job.pixels.data() + static_cast<std::size_t>(y) * job.width;
    if (scale == 1) {
      png_write_row(png, source);
      continue;
    }
    // Nearest neighbour: every pixel `scale` times across, every row
    // `scale` times down.
    std::uint8_t* out = row;
    for (int x = 0; x < job.width; ++x, out += scale) std::memset(out, source[x], static_cast<std::size_t>(scale));
    for (int r = 0; r < scale; ++r) png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

void write_png(const FrameJob& job, std::vector<std::uint8_t>& row) {
  const std::string path = CaptureConfig.out_dir + "/" + capture_frame_name(job.number);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    record_failure("cannot write " + path + ": " + std::strerror(errno));
    return;
  }
  const int scale = CaptureConfig.scale;
  row.resize(static_cast<std::size_t>(job.width) * scale);
  const bool encoded = encode_png(f, job, scale, row.data());
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  const int saved = errno;
  if (std::fclose(f) != 0 || !flushed) {
    if (encoded) record_failure("cannot write " + path + ": " + std::strerror(flushed ? errno : saved));
  }
}

void png_writer_loop() {
  std::vector<std::uint8_t> row;
  std::size_t job = 0;
  while (take_job(PngQueue, job)) {
    if (!WriteFailed.load()) write_png(Jobs[job], row);
    release_job(job);
  }
}

// ---- Video ----

// Palette entries as limited-range Y'CbCr, BT.601 for standard-definition
// sizes and BT.709 from 720 rows on, as players assume for untagged video
// (the encoder tags it as well).
struct YuvPalette {
  std::array<std::uint8_t, 256> y, cb, cr;
};

std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void palette_to_yuv(const std::array<png_color, 256>& palette, bool hd, YuvPalette& out) {
  const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
  for (int i = 0; i < 256; ++i) {
    const double r = palette[i].red / 255.0, g = palette[i].green / 255.0, b = palette[i].blue / 255.0;
    const double luma = kr * r + kg * g + kb * b;
    out.y[i] = clamp_byte(16.0 + 219.0 * luma);
    out.cb[i] = clamp_byte(128.0 + 224.0 * (b - luma) / (2.0 * (1.0 - kb)));
    out.cr[i] = clamp_byte(128.0 + 224.0 * (r - luma) / (2.0 * (1.0 - kr)));
  }
}

// One picture as planar 4:2:0 at `scale` times its size, nearest neighbour:
// the luma of every output pixel is its source pixel's, and each chroma
// sample is the mean of the four output pixels it covers, so colour edges
// stay where the pixels' edges are as far as 4:2:0 allows.
void picture_to_yuv420(const FrameJob& job, int scale, const YuvPalette& t, std::vector<int>& source_x,
                       std::vector<std::uint8_t>& out) {
  const int width = job.width * scale, height = job.height * scale;
  const std::size_t luma_size = static_cast<std::size_t>(width) * height;
  out.resize(luma_size + 2 * (luma_size / 4));
  std::uint8_t* luma = out.data();
  std::uint8_t* cb = out.data() + luma_size;
  std::uint8_t* cr = cb + luma_size / 4;
  const int chroma_width = width / 2;
  const std::uint8_t* pixels = job.pixels.data();
  if (scale == 1) {
    // The common case without the column map.
    for (std::size_t i = 0; i < luma_size; ++i) luma[i] = t.y[pixels[i]];
    for (int cy = 0; cy < height / 2; ++cy) {
      const std::uint8_t* top = pixels + static_cast<std::size_t>(2 * cy) * width;
      const std::uint8_t* bottom = top + width;
      for (int cx = 0; cx < chroma_width; ++cx) {
        const int a = top[2 * cx], b = top[2 * cx + 1], c = bottom[2 * cx], d = bottom[2 * cx + 1];
        cb[cx] = static_cast<std::uint8_t>((t.cb[a] + t.cb[b] + t.cb[c] + t.cb[d] + 2) >> 2);
        cr[cx] = static_cast<std::uint8_t>((t.cr[a] + t.cr[b] + t.cr[c] + t.cr[d] + 2) >> 2);
      }
      cb += chroma_width;
      cr += chroma_width;
    }
    return;
  }
  source_x.resize(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) source_x[x] = x / scale;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = luma + static_cast<std::size_t>(y) * width;
    if (y % scale != 0) {
      std::memcpy(row, row - width, static_cast<std::size_t>(width));
      continue;
    }
    const std::uint8_t* source = pixels + static_cast<std::size_t>(y / scale) * job.width;
    for (int x = 0; x < width; ++x) row[x] = t.y[source[source_x[x]]];
  }
  for (int cy = 0; cy < height / 2; ++cy) {
    const std::uint8_t* top = pixels + static_cast<std::size_t>(2 * cy / scale) * job.width;
    const std::uint8_t* bottom = pixels + static_cast<std::size_t>((2 * cy + 1) / scale) * job.width;
    for (int cx = 0; cx < chroma_width; ++cx) {
      const int x0 = source_x[2 * cx], x1 = source_x[2 * cx + 1];
      const int a = top[x0], b = top[x1], c = bottom[x0], d = bottom[x1];
      cb[cx] = static_cast<std::uint8_t>((t.cb[a] + t.cb[b] + t.cb[c] + t.cb[d] + 2) >> 2);
      cr[cx] = static_cast<std::uint8_t>((t.cr[a] + t.cr[b] + t.cr[c] + t.cr[d] + 2) >> 2);
    }
    cb += chroma_width;
    cr += chroma_width;
  }
}

void video_writer_loop() {
  std::vector<int> source_x;
  YuvPalette table;
  const int scale = CaptureConfig.scale;
  std::size_t job = 0;
  while (take_job(VideoQueue, job)) {
    FrameJob& j = Jobs[job];
    const bool fits = j.width * scale == EncoderWidth && j.height * scale == EncoderHeight;
    if (!WriteFailed.load() && fits) {
      palette_to_yuv(j.palette, EncoderHeight >= 720, table);
      picture_to_yuv420(j, scale, table, source_x, j.yuv);
    }
    {
      std::unique_lock<std::mutex> hold(QueueLock);
      QueueChanged.wait(hold, [&] { return VideoSent == j.video_order; });
    }
    // Only this thread may write now: the others wait for their turn.
    if (!WriteFailed.load()) {
      if (!fits)
        record_failure("the picture changed size during the capture; the video cannot follow");
      else if (!capture_write_all(EncoderPipe, j.yuv.data(), j.yuv.size()))
        record_failure(std::string("the video encoder ffmpeg stopped taking frames: ") + std::strerror(errno));
    }
    {
      std::lock_guard<std::mutex> hold(QueueLock);
      ++VideoSent;
    }
    release_job(job);
  }
}

void stop_writers_at_exit() {
  std::string ignored;
  capture_frames_done(ignored);
  capture_video_end(ignored);
}

void set_exit_handler() {
  // Any way out through exit (a data error in the middle of the show too)
  // must first let the writers finish, since a running thread may not be
  // destroyed, and must not leave the encoder running.
  static bool exit_handler_set = false;
  if (!exit_handler_set) {
    std::atexit(stop_writers_at_exit);
    exit_handler_set = true;
  }
}

void start_writers() {
  if (!Writers.empty()) return;
  set_exit_handler();
  int count = 0;
  if (CaptureConfig.write_frames) {
    count = CaptureConfig.jobs;
    if (count <= 0) count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    count = std::clamp(count, 1, kMaxWriters);
  }
  // Two jobs per PNG writer: one being encoded, one being filled or queued.
  const std::size_t job_count = static_cast<std::size_t>(2 * count) + (EncoderPipe >= 0 ? kVideoJobs : 0);
  Jobs.assign(job_count, FrameJob{});
  FreeJobs.clear();
  for (std::size_t i = job_count; i-- > 0;) FreeJobs.push_back(i);
  ring_reset(PngQueue, job_count);
  ring_reset(VideoQueue, job_count);
  VideoQueued = VideoSent = 0;
  WritersStopping = false;
  for (int i = 0; i < count; ++i) Writers.emplace_back(png_writer_loop);
  if (EncoderPipe >= 0)
    for (int i = 0; i < kVideoConverters; ++i) Writers.emplace_back(video_writer_loop);
}

void queue_frame(std::int64_t number) {
  if (Writers.empty()) start_writers();
  if (Jobs.empty()) return;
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
  const bool png = CaptureConfig.write_frames, video = EncoderPipe >= 0;
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    j.users = (png ? 1 : 0) + (video ? 1 : 0);
    if (png) ring_push(PngQueue, job);
    if (video) {
      j.video_order = VideoQueued++;
      ring_push(VideoQueue, job);
    }
  }
  QueueChanged.notify_all();
}

// The x264 settings of each encode (see capture_encode_summary).
struct EncodeSettings {
  const char* preset;
  const char* crf;
  const char* tune;  // empty: none
};

EncodeSettings encode_settings(VideoEncode encode) {
  if (encode == VideoEncode::upload) return {"slow", "12", "animation"};
  return {"ultrafast", "18", ""};
}

}  // namespace

const char* capture_encode_summary(VideoEncode encode) {
  if (encode == VideoEncode::upload) return "H.264 (x264 slow, crf 12, tuned for animation), 4:2:0";
  return "H.264 (x264 ultrafast, crf 18), 4:2:0";
}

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

std::int64_t capture_frame_time(std::int64_t frame) { return frame * kClockUnitsPerSecond / CaptureConfig.fps; }

std::int64_t capture_first_frame_at(std::int64_t time) {
  if (time <= 0) return 0;
  const std::int64_t scaled = time * CaptureConfig.fps;
  return (scaled + kClockUnitsPerSecond - 1) / kClockUnitsPerSecond;
}

bool capture_wants_frames() { return CaptureConfig.write_frames || EncoderPipe >= 0; }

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
  if (!capture_wants_frames()) return;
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

bool capture_video_start(std::string& error) {
  if (EncoderPipe >= 0) return true;
  set_exit_handler();
  // A write to an encoder that has died must fail with EPIPE, not kill us.
  signal(SIGPIPE, SIG_IGN);
  EncoderWidth = 640 * CaptureConfig.scale;
  EncoderHeight = 480 * CaptureConfig.scale;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe for the video encoder: ") + std::strerror(errno);
    return false;
  }
  // Fewer, larger transfers: a megabyte holds a picture at 1x (the system
  // may refuse, which costs only speed).
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);

  const EncodeSettings e = encode_settings(CaptureConfig.encode);
  const bool hd = EncoderHeight >= 720;
  // x264 with many more threads than it can use is slower here than with a
  // few; past 8 it gains nothing at these sizes.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int threads = static_cast<int>(std::clamp(cores - 1, 1u, hd ? 8u : 6u));
  const std::string size = std::to_string(EncoderWidth) + "x" + std::to_string(EncoderHeight);
  const std::string colours = hd ? "bt709" : "smpte170m";
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error",
                                   "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size,
                                   "-framerate", std::to_string(CaptureConfig.fps), "-i", "pipe:0",
                                   "-c:v", "libx264", "-preset", e.preset, "-crf", e.crf};
  if (e.tune[0] != '\0') args.insert(args.end(), {"-tune", e.tune});
  args.insert(args.end(), {"-threads", std::to_string(threads), "-pix_fmt", "yuv420p",
                           "-colorspace", colours, "-color_primaries", hd ? "bt709" : "smpte170m",
                           "-color_trc", colours, "-color_range", "tv", "-an",
                           CaptureConfig.out_dir + "/" + kCaptureVideoPartName});
  const pid_t pid = capture_spawn_ffmpeg(std::move(args), ends[0], error);
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    return false;
  }
  EncoderPid = pid;
  EncoderPipe = ends[1];
  return true;
}

bool capture_video_running() { return EncoderPipe >= 0; }

bool capture_video_end(std::string& error) {
  if (EncoderPid < 0) return true;
  if (EncoderPipe >= 0) close(EncoderPipe);
  EncoderPipe = -1;
  const int status = capture_wait_process(EncoderPid);
  EncoderPid = -1;
  if (status != 0) {
    error = "ffmpeg could not encode the video (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

void capture_reset_video() {
  std::string ignored;
  capture_frames_done(ignored);
  capture_video_end(ignored);
  WriteFailed.store(false);
  FailureText.clear();
  Jobs.clear();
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
