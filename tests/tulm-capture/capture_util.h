// Running tulm-capture from tests and reading back what it wrote.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/png_rgb.h"

constexpr const char* kCaptureProgram = TULM_DATA_DIR "/tulm-capture";

struct RunResult {
  int status = -1;     // exit status; -1 when it did not end normally
  std::string output;  // standard output and standard error together
};

// Runs tulm-capture with `args` in `folder`, no standard input. Its output
// goes through a file in the temporary folder (TMPDIR), removed afterwards.
inline RunResult run_capture(const std::vector<std::string>& args, const std::string& folder = TULM_DATA_DIR) {
  RunResult result;
  std::string log_name = (std::filesystem::temp_directory_path() / "tulm-capture-log-XXXXXX").string();
  const int log = mkstemp(log_name.data());
  if (log < 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv{const_cast<char*>(kCaptureProgram)};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(kCaptureProgram, argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  close(log);
  std::ifstream in(log_name);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(log_name.c_str());
  return result;
}

inline std::vector<char> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture as 0xRRGGBB per pixel, row after row.
// The 16-bit stereo samples of a WAV file that tulm-capture wrote (its
// header is the canonical 44 bytes); empty when the header is not that.
inline std::vector<std::int16_t> read_wav(const std::filesystem::path& path, int* rate = nullptr) {
  std::vector<char> bytes = read_bytes(path);
  std::vector<std::int16_t> samples;
  if (bytes.size() < 44 || std::string(bytes.data(), 4) != "RIFF" || std::string(bytes.data() + 8, 8) != "WAVEfmt ")
    return samples;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
  };
  if (rate != nullptr) *rate = static_cast<int>(u32(24));
  const std::uint32_t data = u32(40);
  if (u32(4) != 36 + data || 44 + std::size_t{data} != bytes.size()) return samples;
  samples.resize(data / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(std::uint16_t(std::uint8_t(bytes[44 + 2 * i])) |
                                           std::uint16_t(std::uint8_t(bytes[45 + 2 * i])) << 8);
  return samples;
}
