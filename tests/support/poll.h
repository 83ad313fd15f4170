// Waiting in tests for what the design guarantees will happen, without
// betting on how fast the machine is: poll a condition until a generous
// deadline, never sleep a fixed time and then assert.
#pragma once

#include <chrono>
#include <thread>

// Polls `done` every `step` until it holds; false when `seconds` passed
// first. The deadline only bounds a test that has already failed, so it is
// far above what a loaded machine needs.
template <typename F>
bool poll_until(F done, double seconds = 30.0, std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (!done()) {
    if (Clock::now() > deadline) return done();
    std::this_thread::sleep_for(step);
  }
  return true;
}
