// The capture's sound as a WAV file: 16-bit stereo PCM at
// kCaptureSampleRate with the canonical 44-byte header, written as the sound
// comes and given its final length at the end. Positions are sample numbers
// of the show (a sample is kClockUnitsPerSample clock units).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A WAV file counts its bytes in 32 bits: at 4 bytes a stereo frame, about
// 6.7 hours at 44100 Hz.
constexpr std::int64_t kWavMaxSamples = (0xFFFFFFFFLL - 36) / 4;

struct WavWriter {
  std::FILE* file = nullptr;  // null: not open, or closed after a failure
  std::string path;
  std::int64_t start = -1;    // show sample of the file's first sample
  std::int64_t next = 0;      // show sample the file has reached
  std::string error;          // the first failure ("cannot write PATH: why"); empty: none
};

// Opens `path` for a sound that starts at show sample `start`, with a header
// of length 0. False, with a message in `error`, when it cannot be written.
bool wav_open(WavWriter& wav, const std::string& path, std::int64_t start, std::string& error);

// Writes `count` stereo frames (interleaved left, right) that start at show
// sample `first`; null `samples` is silence. Only what lies at or after
// wav.next is kept, and a gap before it is filled with silence. The bytes
// written also go on the end of `*copy` unless it is null. A failure closes
// the file and sets wav.error.
void wav_put(WavWriter& wav, const std::int16_t* samples, std::int64_t first, std::int64_t count,
             std::vector<std::uint8_t>* copy);

// Takes back what was written from show sample `from` on (not before the
// file's start): the next wav_put goes on from there, and as many bytes come
// off the end of `*copy` unless it is null (its end must be wav.next). The
// device's pause uses it for sound pulled ahead that it plays later.
void wav_rewind(WavWriter& wav, std::int64_t from, std::vector<std::uint8_t>* copy);

// Ends the file at show sample `end` (not before its start): silence up to
// it, or what was written past it cut off; then the header with the final
// length, and the file is closed. Returns the samples in the file, or -1 on
// a failure (wav.error says which).
std::int64_t wav_close(WavWriter& wav, std::int64_t end, std::vector<std::uint8_t>* copy);

// Closes the file as it is, if still open (a capture abandoned).
void wav_abandon(WavWriter& wav);
