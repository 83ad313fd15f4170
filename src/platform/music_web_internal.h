// The page's clock, shared by the web display and the web sound device.
//
// A page has no timer thread: the 70 Hz tick, and the silent device's
// sound when no audio device opens, are delivered by web_clock_poll, which
// the display calls whenever the program shows a frame, looks at the keys or
// waits, and wait_for_tick calls before and after each sleep. A tick is
// thus delivered at the first look after it was due (each wait ends by
// looking), never lost and never early.
#pragma once

// Milliseconds on the page's steady clock (performance.now).
double web_now_ms();
// Delivers every tick, and renders every silent sound block, due by now.
void web_clock_poll();

// The longest sleep while waiting for a key, so the clock is looked at often.
constexpr int kWebEventSliceMs = 10;
