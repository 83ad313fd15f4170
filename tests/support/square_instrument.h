// The instrument the music tests play: one looped square wave of 64 frames,
// loud enough to measure and plain enough to predict.
#pragma once

#include <cstdint>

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
