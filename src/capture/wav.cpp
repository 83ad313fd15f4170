/*
 * Streams 16-bit stereo sound to disk and keeps the file, the optional in-memory copy and wav.next
 * in step. wav_open writes a zero-length header, wav_put appends frames and moves wav.next on,
 * wav_rewind moves it back, and wav_close fixes the length and rewrites the header. After a failed
 * write or seek, wav_fail nulls wav.file, which turns later puts and rewinds into no-ops and makes
 * wav_close return -1.
 */
#include "capture/wav.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "capture/clock.h"

namespace {

// Stereo frames per write.
constexpr std::int64_t kChunkFrames = 1024;

// Shifting bytes out lowest first gives the little-endian order WAV needs on any host: 0x12345678
// becomes 78 56 34 12.
void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The canonical 44-byte header of 16-bit stereo PCM.
std::array<std::uint8_t, 44> wav_header(std::int64_t samples) {
  std::array<std::uint8_t, 44> h{};
  const std::uint32_t data = static_cast<std::uint32_t>(samples * 4);
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so 44 - 8 = 36 header bytes count.
  put_u32(&h[4], 36 + data);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);  // PCM
  put_u16(&h[22], 2);  // channels
  put_u32(&h[24], kCaptureSampleRate);
  put_u32(&h[28], kCaptureSampleRate * 4);
  put_u16(&h[32], 4);  // bytes per stereo frame
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], data);
  return h;
}

void wav_fail(WavWriter& wav, const char* what) {
  // The message is built before fclose, which may change errno.
  if (wav.error.empty()) wav.error = std::string(what) + " " + wav.path + ": " + std::strerror(errno);
  if (wav.file != nullptr) std::fclose(wav.file);
  wav.file = nullptr;
}

}  // namespace

bool wav_open(WavWriter& wav, const std::string& path, std::int64_t start, std::string& error) {
  wav = WavWriter{};
  wav.path = path;
  wav.start = wav.next = start;
  wav.file = std::fopen(path.c_str(), "wb");
  if (wav.file == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::array<std::uint8_t, 44> h = wav_header(0);
  if (std::fwrite(h.data(), 1, h.size(), wav.file) != h.size()) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void wav_put(WavWriter& wav, const std::int16_t* samples, std::int64_t first, std::int64_t count,
             std::vector<std::uint8_t>* copy) {
  if (wav.file == nullptr) return;
  // Frames the file already has are skipped: with wav.next 100, first 90 and count 30, skip is 10
  // and 20 frames are written.
  std::int64_t skip = std::max<std::int64_t>(0, wav.next - first);
  if (skip >= count) return;
  // The inner call starts exactly at wav.next, so it recurses no further. It can fail and close
  // the file, hence the second null check.
  if (first + skip > wav.next) wav_put(wav, nullptr, wav.next, first + skip - wav.next, copy);  // a gap is silence
  if (wav.file == nullptr) return;
  std::array<std::uint8_t, 4 * kChunkFrames> bytes;
  while (skip < count) {
    const std::int64_t n = std::min<std::int64_t>(count - skip, kChunkFrames);
    // Keeps 36 + data within the header's 32-bit size fields.
    if (wav.next - wav.start + n > kWavMaxSamples) {
      // No system call failed here, so errno is set for wav_fail to report.
      errno = EFBIG;
      wav_fail(wav, "the sound is too long for");
      return;
    }
    for (std::int64_t i = 0; i < 2 * n; ++i) {
      const std::int16_t v = samples != nullptr ? samples[2 * skip + i] : 0;
      put_u16(&bytes[2 * i], static_cast<std::uint16_t>(v));
    }
    if (std::fwrite(bytes.data(), 4, static_cast<std::size_t>(n), wav.file) != static_cast<std::size_t>(n)) {
      wav_fail(wav, "cannot write");
      return;
    }
    if (copy != nullptr) copy->insert(copy->end(), bytes.begin(), bytes.begin() + 4 * n);
    skip += n;
    wav.next += n;
  }
}

void wav_rewind(WavWriter& wav, std::int64_t from, std::vector<std::uint8_t>* copy) {
  if (wav.file == nullptr) return;
  from = std::max(from, wav.start);
  if (from >= wav.next) return;
  const std::int64_t dropped = wav.next - from;
  // Frame 10 of the file lies at byte 44 + 40 = 84. The old bytes beyond stay until overwritten or
  // cut by wav_close.
  if (std::fseek(wav.file, static_cast<long>(44 + (from - wav.start) * 4), SEEK_SET) != 0) {
    wav_fail(wav, "cannot write");
    return;
  }
  wav.next = from;
  if (copy != nullptr) copy->resize(copy->size() - static_cast<std::size_t>(std::min<std::int64_t>(
                                                       static_cast<std::int64_t>(copy->size()), 4 * dropped)));
}

std::int64_t wav_close(WavWriter& wav, std::int64_t end, std::vector<std::uint8_t>* copy) {
  if (wav.file == nullptr) return -1;
  end = std::max(end, wav.start);
  if (wav.next < end) wav_put(wav, nullptr, wav.next, end - wav.next, copy);
  if (wav.file == nullptr) return -1;
  const std::int64_t samples = end - wav.start;
  const std::array<std::uint8_t, 44> h = wav_header(samples);
  // Buffered frames must reach the file before ftruncate cuts it, or a later flush could write
  // past the new end.
  if (std::fflush(wav.file) != 0 || ftruncate(fileno(wav.file), static_cast<off_t>(44 + samples * 4)) != 0 ||
      std::fseek(wav.file, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), wav.file) != h.size() ||
      std::fflush(wav.file) != 0) {
    wav_fail(wav, "cannot write");
    return -1;
  }
  const int closed = std::fclose(wav.file);
  // Cleared first, so that wav_fail can't close the stream twice.
  wav.file = nullptr;
  if (closed != 0) {
    wav_fail(wav, "cannot write");
    return -1;
  }
  return samples;
}

void wav_abandon(WavWriter& wav) {
  if (wav.file != nullptr) std::fclose(wav.file);
  wav.file = nullptr;
}
