// Small modules for the music tests: one looped square wave of 64 frames,
// loud enough to measure and plain enough to predict, playing a note every
// few rows of a few short patterns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "xm_writer.h"

inline XmInstrument square_instrument(std::int16_t amplitude, int relative_note) {
  XmInstrument ins;
  ins.name = "square";
  XmSample s;
  s.name = "square";
  for (int i = 0; i < 64; ++i) s.data.push_back(static_cast<std::int16_t>(i < 32 ? amplitude : -amplitude));
  s.loop = kXmLoopForward;
  s.loop_start = 0;
  s.loop_length = 64;
  s.relative_note = static_cast<std::int8_t>(relative_note);
  ins.samples.push_back(s);
  return ins;
}

// What square_module writes. A row lasts tempo * 2.5 / bpm seconds. Pattern
// p's k-th note (on row k * note_every) is first_note raised by
// (p * pattern_step + k * note_step) semitones, wrapping within the octave.
struct SquareSong {
  const char* name = "square test";
  const char* tracker = "tulm tests";
  int tempo = 6;
  int bpm = 125;
  int patterns = 1;  // played in order, one after the other
  int rows = 16;     // per pattern
  int note_every = 4;
  std::uint8_t first_note = xm_note(4, 0);
  int pattern_step = 1;
  int note_step = 1;
  int volume = 48;  // 0..64
  std::int16_t amplitude = 12000;
  int relative_note = 12;
};

// The song as an XM file on two channels (the notes on the first); empty,
// with a test failure, when the writer refuses it.
inline std::vector<std::uint8_t> square_module(const SquareSong& song) {
  XmModule m;
  m.name = song.name;
  m.tracker = song.tracker;
  m.channels = 2;
  m.tempo = song.tempo;
  m.bpm = song.bpm;
  m.instruments.push_back(square_instrument(song.amplitude, song.relative_note));
  for (int p = 0; p < song.patterns; ++p) {
    XmPattern pat = xm_pattern_make(song.rows, m.channels);
    for (int r = 0, k = 0; r < song.rows; r += song.note_every, ++k) {
      XmCell& c = xm_cell(pat, r, 0);
      c.note = static_cast<std::uint8_t>(song.first_note + (p * song.pattern_step + k * song.note_step) % 12);
      c.instrument = 1;
      c.volume = xm_volume(song.volume);
    }
    m.patterns.push_back(pat);
    m.orders.push_back(static_cast<std::uint8_t>(p));
  }
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!xm_write(m, &bytes, &error)) {
    ADD_FAILURE() << "the square-wave module cannot be written: " << error;
    bytes.clear();
  }
  return bytes;
}
