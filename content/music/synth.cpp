#include "synth.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

double seconds(std::size_t point) { return static_cast<double>(point) / kSynthRate; }

// A one-pole low-pass; `a` in (0, 1], larger is brighter.
struct OnePole {
  double y = 0;
};
double lowpass(OnePole& f, double x, double a) {
  f.y += a * (x - f.y);
  return f.y;
}

// Gentle saturation for |x| <= 1 (maps 1 to 1 with zero slope there).
double soft_clip(double x) {
  if (x > 1) x = 1;
  if (x < -1) x = -1;
  return x * (1.5 - 0.5 * x * x);
}

// Sum of harmonics of a tone whose period is `period` points, at point n.
double harmonics(const double* amp, int count, std::size_t n, int period, const std::vector<double>& table) {
  double s = 0;
  const std::size_t size = table.size();
  const std::size_t step = size / static_cast<std::size_t>(period);
  for (int k = 1; k <= count; ++k) s += amp[k] * table[(static_cast<std::size_t>(k) * n * step) % size];
  return s;
}

std::vector<double> sine_table(std::size_t size) {
  std::vector<double> t(size);
  for (std::size_t i = 0; i < size; ++i) t[i] = det_sin(kTwoPi * static_cast<double>(i) / static_cast<double>(size));
  return t;
}

}  // namespace

double det_sin(double x) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2] by symmetry.
  x -= kTwoPi * std::floor(x / kTwoPi + 0.5);
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  const double x2 = x * x;
  // Taylor series to x^17: error below 1e-12 on [-pi/2, pi/2].
  double term = x;
  double sum = x;
  for (int i = 1; i <= 8; ++i) {
    term *= -x2 / static_cast<double>((2 * i) * (2 * i + 1));
    sum += term;
  }
  return sum;
}

double det_exp(double x) {
  if (x < -700) return 0;
  constexpr double kLn2 = 0.69314718055994530942;
  const double k = std::floor(x / kLn2);
  const double r = x - k * kLn2;  // in [0, ln 2)
  double term = 1;
  double sum = 1;
  for (int i = 1; i <= 20; ++i) {
    term *= r / i;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));  // exact scaling by 2^k
}

double noise_next(Noise& n) {
  std::uint32_t x = n.state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  n.state = x;
  return static_cast<double>(x) / 2147483648.0 - 1.0;
}

std::vector<std::int16_t> to_pcm16(const std::vector<double>& signal, double peak) {
  double top = 0;
  for (double v : signal) top = std::fmax(top, std::fabs(v));
  const double scale = top > 0 ? peak * 32767.0 / top : 0;
  std::vector<std::int16_t> out(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    double v = std::floor(signal[i] * scale + 0.5);
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    out[i] = static_cast<std::int16_t>(v);
  }
  return out;
}

// Kick: a sine falling from about 180 Hz to 48 Hz, a short noise click on
// top, lightly saturated.
std::vector<double> synth_kick() {
  const std::size_t length = static_cast<std::size_t>(0.45 * kSynthRate);
  std::vector<double> s(length);
  Noise noise{0x1234567u};
  OnePole click_filter;
  double phase = 0;
  for (std::size_t n = 0; n < length; ++n) {
    const double t = seconds(n);
    const double freq = 48.0 + 130.0 * det_exp(-t / 0.035);
    phase += kTwoPi * freq / kSynthRate;
    const double attack = t < 0.002 ? t / 0.002 : 1.0;
    const double body = det_sin(phase) * det_exp(-t / 0.28) * attack;
    const double click = lowpass(click_filter, noise_next(noise), 0.3) * det_exp(-t / 0.004) * 0.8;
    s[n] = soft_clip(1.15 * body + click);
  }
  return s;
}

// Snare: two damped tones for the drum's body and band-limited noise for
// the wires.
std::vector<double> synth_snare() {
  const std::size_t length = static_cast<std::size_t>(0.32 * kSynthRate);
  std::vector<double> s(length);
  Noise noise{0xBADC0DEu};
  OnePole low, high;
  for (std::size_t n = 0; n < length; ++n) {
    const double t = seconds(n);
    const double body = (0.7 * det_sin(kTwoPi * 185.0 * t) + 0.4 * det_sin(kTwoPi * 330.0 * t)) * det_exp(-t / 0.05);
    const double white = noise_next(noise);
    const double band = lowpass(low, white, 0.55) - lowpass(high, white, 0.06);
    const double wires = band * det_exp(-t / 0.11);
    s[n] = soft_clip(0.55 * body + 1.1 * wires);
  }
  return s;
}

// Hi-hat: noise with its low end removed twice over, short or long decay.
std::vector<double> synth_hat(double decay_seconds, double length_seconds) {
  const std::size_t length = static_cast<std::size_t>(length_seconds * kSynthRate);
  std::vector<double> s(length);
  Noise noise{0xC0FFEEu};
  OnePole low1, low2;
  for (std::size_t n = 0; n < length; ++n) {
    const double t = seconds(n);
    const double white = noise_next(noise);
    const double once = white - lowpass(low1, white, 0.35);
    const double twice = once - lowpass(low2, once, 0.35);
    const double attack = t < 0.001 ? t / 0.001 : 1.0;
    s[n] = twice * det_exp(-t / decay_seconds) * attack;
  }
  return s;
}

// Bass: sawtooth-like harmonics with a fourth-order roll-off whose corner
// falls from the 24th harmonic towards the 4th (a filter closing after the
// pluck), over a sine sub-tone. The attack spans whole periods and the last
// period, with the corner frozen, is the loop.
std::vector<double> synth_bass(std::uint32_t* loop_start) {
  constexpr int kHarmonics = 48;
  constexpr int kAttackPeriods = 70;
  const std::vector<double> table = sine_table(kSynthPeriod);
  const std::size_t attack = static_cast<std::size_t>(kAttackPeriods) * kSynthPeriod;
  std::vector<double> s(attack + kSynthPeriod);
  double amp[kHarmonics + 1];
  for (std::size_t n = 0; n < s.size(); ++n) {
    const double t = seconds(n < attack ? n : attack);
    const double corner = 4.0 + 20.0 * det_exp(-t / 0.07);
    for (int k = 1; k <= kHarmonics; ++k) {
      const double r = k / corner;
      amp[k] = (1.0 / k) / (1.0 + r * r * r * r);
    }
    amp[1] += 0.6;
    s[n] = harmonics(amp, kHarmonics, n, kSynthPeriod, table);
  }
  *loop_start = static_cast<std::uint32_t>(attack);
  return s;
}

namespace {

// A loop of `cycles_base` periods of 128 points in which each voice runs a
// whole number of cycles, so the end meets the start. Voices with cycle
// counts near each other beat slowly, like detuned oscillators.
std::vector<double> detuned_loop(const int* cycles, const double* voice_gain, const int* voice_offset, int voices,
                                 const double* amp, int harmonic_count) {
  constexpr std::size_t kLoop = static_cast<std::size_t>(kSynthPeriod) * 128;
  const std::vector<double> table = sine_table(kLoop);
  std::vector<double> s(kLoop);
  for (std::size_t n = 0; n < kLoop; ++n) {
    double v = 0;
    for (int voice = 0; voice < voices; ++voice) {
      const std::size_t c = static_cast<std::size_t>(cycles[voice]);
      const std::size_t offset = static_cast<std::size_t>(voice_offset[voice]);
      for (int k = 1; k <= harmonic_count; ++k)
        v += voice_gain[voice] * amp[k] * table[(static_cast<std::size_t>(k) * (c * n + offset)) % kLoop];
    }
    s[n] = v;
  }
  return s;
}

}  // namespace

// Pad: three saw-like voices at 127, 128 and 129 cycles per loop (about
// 13 cents apart), soft above the 6th harmonic.
std::vector<double> synth_pad() {
  constexpr int kHarmonics = 16;
  double amp[kHarmonics + 1] = {0};
  for (int k = 1; k <= kHarmonics; ++k) {
    const double r = k / 6.0;
    amp[k] = (1.0 / k) / (1.0 + r * r);
  }
  const int cycles[] = {127, 128, 129};
  const double gain[] = {0.8, 1.0, 0.8};
  const int offset[] = {0, 37, 91};
  return detuned_loop(cycles, gain, offset, 3, amp, kHarmonics);
}

// Lead: two hollow pulse-like voices (odd harmonics strong, even ones weak)
// a few cents apart.
std::vector<double> synth_lead() {
  constexpr int kHarmonics = 14;
  double amp[kHarmonics + 1] = {0};
  for (int k = 1; k <= kHarmonics; ++k) {
    const double r = k / 8.0;
    amp[k] = ((k % 2 == 1) ? 1.0 : 0.35) / k / (1.0 + r * r);
  }
  const int cycles[] = {128, 129};
  const double gain[] = {1.0, 0.7};
  const int offset[] = {0, 53};
  return detuned_loop(cycles, gain, offset, 2, amp, kHarmonics);
}

// Bell: frequency modulation at a 3.5 ratio (inharmonic, as a bell is) whose
// index falls quickly, leaving a purer tone to ring out.
std::vector<double> synth_bell() {
  const std::size_t length = static_cast<std::size_t>(1.1 * kSynthRate);
  std::vector<double> s(length);
  for (std::size_t n = 0; n < length; ++n) {
    const double t = seconds(n);
    const double carrier = kTwoPi * static_cast<double>(n) / kSynthPeriod;
    const double index = 2.0 * det_exp(-t / 0.2) + 0.25;
    const double attack = t < 0.003 ? t / 0.003 : 1.0;
    s[n] = det_sin(carrier + index * det_sin(3.5 * carrier)) * det_exp(-t / 0.4) * attack;
  }
  return s;
}
