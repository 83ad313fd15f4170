// Sound synthesis for the show's instruments. Everything here gives the same
// bits on every machine: sine and exponential are our own polynomials built
// from +, -, *, / only (the library's may differ in the last bit between
// systems), noise comes from our own generator, and the folder is compiled
// without fused multiply-add contraction.
#pragma once

#include <cstdint>
#include <vector>

// Sample rate of every synthesised sample when played at C-4 with relative
// note 24 (two octaves above the format's 8363 Hz).
constexpr int kSynthRate = 8363 * 4;
// Points per period of the tonal samples at C-4 (33452 / 128 = 261.3 Hz).
constexpr int kSynthPeriod = 128;
constexpr int kSynthRelativeNote = 24;

double det_sin(double x);
double det_exp(double x);  // accurate for x <= 0 and moderate x > 0

// A small deterministic noise source (xorshift32).
struct Noise {
  std::uint32_t state = 0x2545F491u;
};
double noise_next(Noise& n);  // uniform in [-1, 1)

// Scales to a peak of `peak` (0..1 of full scale) and rounds to 16 bits.
std::vector<std::int16_t> to_pcm16(const std::vector<double>& signal, double peak);

// The instruments' raw sounds. Drums are one-shots; the tonal sounds are
// described by their loop in the comments of synth.cpp.
std::vector<double> synth_kick();
std::vector<double> synth_snare();
std::vector<double> synth_hat(double decay_seconds, double length_seconds);
// Bass: a plucked attack whose brightness falls, ending in a loop of one
// period. *loop_start receives the loop's first point (length kSynthPeriod).
std::vector<double> synth_bass(std::uint32_t* loop_start);
// Pad and lead: whole-sample loops of 128 periods holding detuned voices
// (integer cycle counts, so the loop is seamless).
std::vector<double> synth_pad();
std::vector<double> synth_lead();
// Bell: a decaying FM tone, one-shot.
std::vector<double> synth_bell();
