// Writer for Extended Module (XM) files, version 0x0104: the show's music
// generator composes "tulm.xm" with it, and the tests write small modules.
//
// A module is described as plain records; xm_write checks every count and
// range against the format's limits and produces the file's bytes with all
// size fields computed from what actually follows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kXmMaxChannels = 32;
constexpr int kXmMaxOrders = 256;
constexpr int kXmMaxPatterns = 256;
constexpr int kXmMaxRows = 256;
constexpr int kXmMaxInstruments = 128;
constexpr int kXmMaxSamples = 16;
constexpr int kXmMaxEnvelopePoints = 12;
constexpr int kXmNoteCount = 96;     // 1 = C-0 ... 96 = B-7
constexpr std::uint8_t kXmKeyOff = 97;

// Effect numbers used by the show's music (effect column).
constexpr std::uint8_t kXmEffectArpeggio = 0x00;
constexpr std::uint8_t kXmEffectPortamento = 0x03;
constexpr std::uint8_t kXmEffectVibrato = 0x04;
constexpr std::uint8_t kXmEffectPanning = 0x08;
constexpr std::uint8_t kXmEffectVolumeSlide = 0x0A;
constexpr std::uint8_t kXmEffectPositionJump = 0x0B;
constexpr std::uint8_t kXmEffectSetVolume = 0x0C;
constexpr std::uint8_t kXmEffectPatternBreak = 0x0D;
constexpr std::uint8_t kXmEffectSpeed = 0x0F;

// The XM note number of an octave (0..7) and semitone (0 = C .. 11 = B).
constexpr std::uint8_t xm_note(int octave, int semitone) {
  return static_cast<std::uint8_t>(octave * 12 + semitone + 1);
}
// The volume column's value for a volume 0..64.
constexpr std::uint8_t xm_volume(int volume) { return static_cast<std::uint8_t>(0x10 + volume); }

// One note slot. All zero is an empty slot.
struct XmCell {
  std::uint8_t note = 0;        // 0 none, 1..96, kXmKeyOff
  std::uint8_t instrument = 0;  // 0 none, 1..128
  std::uint8_t volume = 0;      // volume column: 0 none, 0x10..0x50 volume, other column effects
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

struct XmPattern {
  int rows = 64;
  int channels = 0;
  std::vector<XmCell> cells;  // rows * channels, row by row
};

// An empty pattern of the given size.
XmPattern xm_pattern_make(int rows, int channels);
// The slot at (row, channel); both must be inside the pattern.
XmCell& xm_cell(XmPattern& pattern, int row, int channel);

enum XmLoop : std::uint8_t { kXmLoopNone = 0, kXmLoopForward = 1, kXmLoopPingPong = 2 };

struct XmSample {
  std::string name;
  bool sixteen_bit = true;
  std::vector<std::int16_t> data;  // decoded values; 8-bit samples must stay in -128..127
  XmLoop loop = kXmLoopNone;
  std::uint32_t loop_start = 0;   // in sample points (not bytes)
  std::uint32_t loop_length = 0;  // in sample points; 0 with a loop type is an error
  std::uint8_t volume = 64;       // 0..64
  std::int8_t finetune = 0;       // 128 steps per semitone
  std::uint8_t panning = 128;     // 0..255
  std::int8_t relative_note = 0;  // semitones; 0 = C-4 plays the sample at 8363 Hz
};

struct XmEnvelopePoint {
  std::uint16_t tick = 0;
  std::uint16_t value = 0;  // 0..64
};

struct XmEnvelope {
  std::vector<XmEnvelopePoint> points;  // at most 12, ticks increasing
  std::uint8_t sustain = 0;
  std::uint8_t loop_start = 0;
  std::uint8_t loop_end = 0;
  bool sustain_on = false;
  bool loop_on = false;  // the envelope is on whenever it has points
};

struct XmInstrument {
  std::string name;
  std::vector<XmSample> samples;                // 0..16
  std::array<std::uint8_t, kXmNoteCount> note_sample{};  // sample index per note
  XmEnvelope volume_envelope;
  XmEnvelope panning_envelope;
  std::uint8_t vibrato_type = 0;
  std::uint8_t vibrato_sweep = 0;
  std::uint8_t vibrato_depth = 0;
  std::uint8_t vibrato_rate = 0;
  std::uint16_t fadeout = 0;  // 0..0xFFF
};

struct XmModule {
  std::string name;     // up to 20 characters
  std::string tracker;  // up to 20 characters
  int channels = 8;     // 2..32
  int restart = 0;      // order index the song goes on from after its end
  int tempo = 6;        // ticks per row, 1..31
  int bpm = 125;        // 32..255
  bool linear_frequencies = true;
  std::vector<std::uint8_t> orders;  // pattern number per song position
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

// The module as XM file bytes. On a module that breaks a limit of the format
// returns false and leaves a text naming the fault in *error; *out is then
// unspecified.
bool xm_write(const XmModule& module, std::vector<std::uint8_t>* out, std::string* error);

// Writes the bytes to a file; false (with *error) when it cannot.
bool xm_save(const std::vector<std::uint8_t>& bytes, const char* path, std::string* error);
