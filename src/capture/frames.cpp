#include "capture/frames.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/io.h"
#include "capture/outputs.h"
#include "capture/settings.h"
#include "capture/yuv.h"

namespace {

struct FrameJob {
  std::int64_t number = 0;
  int width = 0, height = 0;                // the show's picture, before scaling
  std::vector<std::uint8_t> pixels;         // width * height palette indices
  std::array<std::uint8_t, 768> palette{};  // 256 x (r, g, b), 8 bits
  int users = 0;                            // writers (PNG, video) yet to read it
  std::int64_t video_order = 0;             // place in the video's frame order
  std::vector<std::uint8_t> yuv;            // the video's picture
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

// Threads that turn pictures into the video's format; they hand them to the
// pipe in frame order, one at a time.
constexpr int kVideoConverters = 3;
// Pictures queued for the video beyond those the PNG writers hold, so the
// show runs ahead of the encoder by a few frames.
constexpr std::size_t kVideoJobs = 2 * kVideoConverters + 2;

// The show's thread takes a free job, fills it and queues it for the PNG
// writers and for the video converters; the last to finish with it frees it.
// Everything but `failed` is guarded by `lock`, apart from the jobs' contents,
// which belong to whoever holds the job.
struct FrameWriters {
  FrameOutput output;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<FrameJob> jobs;
  std::vector<std::size_t> free_jobs;  // a stack of free job indices
  JobRing png_queue, video_queue;
  bool stopping = false;
  std::vector<std::thread> threads;    // the PNG writers, then the video converters
  std::int64_t video_queued = 0;       // pictures given to the video converters
  std::int64_t video_sent = 0;         // pictures written to the pipe, in order

  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::string failure;
};

FrameWriters W;

void record_failure(const std::string& text) {
  std::lock_guard<std::mutex> hold(W.failure_lock);
  if (!W.failed.load()) W.failure = text;
  W.failed.store(true);
}

void release_job(std::size_t job) {
  {
    std::lock_guard<std::mutex> hold(W.lock);
    if (--W.jobs[job].users == 0) W.free_jobs.push_back(job);
  }
  W.changed.notify_all();
}

// Waits for a job in `queue`; false once the writers stop and it is empty.
bool take_job(JobRing& queue, std::size_t& job) {
  std::unique_lock<std::mutex> hold(W.lock);
  W.changed.wait(hold, [&] { return W.stopping || queue.count > 0; });
  if (queue.count == 0) return false;
  job = ring_pop(queue);
  return true;
}

// ---- PNG ----

// libpng reports errors through a jump back into encode_png.
void png_error_to_failure(png_structp png, png_const_charp message) {
  record_failure(std::string("PNG encoder: ") + message);
  png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// Nothing with a destructor may live in this frame between setjmp and the
// end, since the error path jumps over it. `row` holds one scaled row.
bool encode_png(std::FILE* f, const FrameJob& job, int scale, std::uint8_t* row) {
  std::array<png_color, 256> colours;
  for (int i = 0; i < 256; ++i)
    colours[i] = png_color{job.palette[3 * i], job.palette[3 * i + 1], job.palette[3 * i + 2]};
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
  png_set_PLTE(png, info, colours.data(), 256);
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
  const std::string path = W.output.dir + "/" + capture_frame_name(job.number);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    record_failure("cannot write " + path + ": " + std::strerror(errno));
    return;
  }
  const int scale = W.output.scale;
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
  while (take_job(W.png_queue, job)) {
    if (!W.failed.load()) write_png(W.jobs[job], row);
    release_job(job);
  }
}

// ---- Video ----

void video_writer_loop() {
  const FrameOutput& out = W.output;
  std::size_t job = 0;
  while (take_job(W.video_queue, job)) {
    FrameJob& j = W.jobs[job];
    const bool fits = j.width * out.scale == out.video_width && j.height * out.scale == out.video_height;
    if (!W.failed.load() && fits) yuv420_from_picture(j.pixels, j.width, j.height, j.palette, out.scale, j.yuv);
    {
      std::unique_lock<std::mutex> hold(W.lock);
      W.changed.wait(hold, [&] { return W.video_sent == j.video_order; });
    }
    // Only this thread may write now: the others wait for their turn.
    if (!W.failed.load()) {
      if (!fits)
        record_failure("the picture changed size during the capture; the video cannot follow");
      else if (!write_all(out.video_fd, j.yuv))
        record_failure(std::string("the video encoder ffmpeg stopped taking frames: ") + std::strerror(errno));
    }
    {
      std::lock_guard<std::mutex> hold(W.lock);
      ++W.video_sent;
    }
    release_job(job);
  }
}

void stop_writers_at_exit() {
  std::string ignored;
  capture_frames_done(ignored);
}

}  // namespace

void capture_frames_start(const FrameOutput& output) {
  if (!W.threads.empty()) return;
  static bool exit_handler_set = false;
  if (!exit_handler_set) {
    std::atexit(stop_writers_at_exit);
    exit_handler_set = true;
  }
  W.output = output;
  int count = 0;
  if (output.png) {
    count = output.png_writers;
    if (count <= 0) count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    count = std::clamp(count, 1, kCaptureMaxWriters);
  }
  const bool video = output.video_fd >= 0;
  // Two jobs per PNG writer: one being encoded, one being filled or queued.
  const std::size_t job_count = static_cast<std::size_t>(2 * count) + (video ? kVideoJobs : 0);
  W.jobs.assign(job_count, FrameJob{});
  W.free_jobs.clear();
  for (std::size_t i = job_count; i-- > 0;) W.free_jobs.push_back(i);
  ring_reset(W.png_queue, job_count);
  ring_reset(W.video_queue, job_count);
  W.video_queued = W.video_sent = 0;
  W.stopping = false;
  for (int i = 0; i < count; ++i) W.threads.emplace_back(png_writer_loop);
  if (video)
    for (int i = 0; i < kVideoConverters; ++i) W.threads.emplace_back(video_writer_loop);
}

bool capture_frames_running() { return !W.threads.empty(); }

void capture_frames_queue(std::int64_t number, const ScreenView& screen) {
  if (W.threads.empty()) return;
  std::size_t job;
  {
    std::unique_lock<std::mutex> hold(W.lock);
    W.changed.wait(hold, [] { return !W.free_jobs.empty(); });
    job = W.free_jobs.back();
    W.free_jobs.pop_back();
  }
  FrameJob& j = W.jobs[job];
  j.number = number;
  const bool on = screen.pixels != nullptr;
  j.width = on ? screen.width : W.output.black_width;
  j.height = on ? screen.height : W.output.black_height;
  const std::size_t size = static_cast<std::size_t>(j.width) * j.height;
  if (on) {
    j.pixels.assign(screen.pixels, screen.pixels + size);
    std::memcpy(j.palette.data(), screen.palette, j.palette.size());
  } else {
    j.pixels.assign(size, 0);
    j.palette.fill(0);
  }
  const bool png = W.output.png, video = W.output.video_fd >= 0;
  {
    std::lock_guard<std::mutex> hold(W.lock);
    j.users = (png ? 1 : 0) + (video ? 1 : 0);
    if (png) ring_push(W.png_queue, job);
    if (video) {
      j.video_order = W.video_queued++;
      ring_push(W.video_queue, job);
    }
  }
  W.changed.notify_all();
}

bool capture_frames_done(std::string& error) {
  if (!W.threads.empty()) {
    {
      std::lock_guard<std::mutex> hold(W.lock);
      W.stopping = true;
    }
    W.changed.notify_all();
    for (std::thread& t : W.threads) t.join();
    W.threads.clear();
  }
  if (!W.failed.load()) return true;
  std::lock_guard<std::mutex> hold(W.failure_lock);
  error = W.failure;
  return false;
}

bool capture_frames_failed() { return W.failed.load(); }

void capture_frames_reset() {
  std::string ignored;
  capture_frames_done(ignored);
  W.failed.store(false);
  W.failure.clear();
  W.jobs.clear();
}
