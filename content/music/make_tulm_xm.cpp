// Composes and synthesises the show's music, "tulm.xm": an A-minor tune at
// 120 beats a minute (tempo 6, 120 BPM: a row is 0.125 s, a 64-row pattern
// four bars of 4/4, 8 s) in nine song positions, composed to the show:
//
//   0 intro: pad and bell, hats creep in      1 intro: bass and kick join
//   2 theme, the full groove                   3 breakdown: pad, long notes,
//                                                over a darker turn (F Dm Am E)
//   4 rise: the climbing line, drums return,   5 climax: everything, the bell
//     a snare roll into                           doubling the lead, cadence
//                                                 to A minor and a held end
//   6 outro: the theme once more, softly,      7 the breakdown again
//     under the closing fade                   8 build-up, then the song
//                                                 restarts at position 2
//
// The show ends once position * 100 + row passes 600, at position 6 row 1:
// (6 * 64 + 1) * 0.125 = 48.125 s. So the climax and the end of the piece
// fall in positions 0 to 5; position 6 is what the closing fade takes down,
// and 7, 8 and the loop carry the music on when the show runs longer.
//
// Usage: make_tulm_xm <output file>. The same bytes on every run.
#include <cstdio>
#include <string>
#include <vector>

#include "synth.h"
#include "xm_writer.h"

namespace {

constexpr int kRows = 64;
constexpr int kChannels = 10;

// Channels.
constexpr int kChKick = 0, kChSnare = 1, kChHat = 2, kChBass = 3, kChPad = 4, kChLead = 7, kChBell = 8,
              kChEcho = 9;

// Instruments, 1-based as the patterns name them.
constexpr std::uint8_t kKick = 1, kSnare = 2, kClosedHat = 3, kOpenHat = 4, kBass = 5, kPad = 6, kLead = 7,
                       kBell = 8;

constexpr std::uint8_t kDrumNote = xm_note(4, 0);  // drums play at their own rate on C-4

// "C-5", "F#4": note name, sharp or '-', octave.
std::uint8_t note(const char* name) {
  static const int semis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const int letter = name[0] - 'A';
  int semitone = semis[letter] + (name[1] == '#' ? 1 : 0);
  return xm_note(name[2] - '0', semitone);
}

struct Event {
  int row;
  int length;  // rows
  const char* note;
};

struct Chord {
  const char* root;      // bass root, octave 2 or 3
  const char* voice[3];  // pad voicing
  const char* arp[4];    // bell arpeggio tones
};

const Chord kAm = {"A-2", {"A-3", "C-4", "E-4"}, {"A-5", "C-6", "E-6", "C-6"}};
const Chord kF = {"F-2", {"A-3", "C-4", "F-4"}, {"F-5", "A-5", "C-6", "A-5"}};
const Chord kC = {"C-3", {"G-3", "C-4", "E-4"}, {"G-5", "C-6", "E-6", "C-6"}};
const Chord kG = {"G-2", {"G-3", "B-3", "D-4"}, {"G-5", "B-5", "D-6", "B-5"}};
const Chord kEm = {"E-2", {"G-3", "B-3", "E-4"}, {"G-5", "B-5", "E-6", "B-5"}};
const Chord kDm = {"D-3", {"A-3", "D-4", "F-4"}, {"F-5", "A-5", "D-6", "A-5"}};
const Chord kE = {"E-2", {"G#3", "B-3", "E-4"}, {"E-5", "G#5", "B-5", "G#5"}};

using Progression = std::vector<const Chord*>;  // one chord per bar of 16 rows
const Progression kThemeChords = {&kAm, &kF, &kC, &kG};
const Progression kClimbChords = {&kDm, &kEm, &kF, &kG};
const Progression kBreakChords = {&kF, &kDm, &kAm, &kE};
const Progression kCadenceChords = {&kF, &kG, &kE, &kAm};

const std::vector<Event> kTheme = {
    {0, 4, "E-5"},  {4, 2, "E-5"},  {6, 2, "D-5"},  {8, 4, "C-5"},  {12, 2, "D-5"}, {14, 2, "E-5"},
    {16, 6, "F-5"}, {22, 2, "E-5"}, {24, 4, "C-5"}, {28, 4, "A-4"}, {32, 6, "G-5"}, {38, 2, "E-5"},
    {40, 4, "C-5"}, {44, 2, "E-5"}, {46, 2, "D-5"}, {48, 8, "D-5"}, {56, 4, "B-4"}, {60, 4, "G-4"}};
const std::vector<Event> kClimb = {
    {0, 6, "A-5"},  {6, 2, "F-5"},  {8, 4, "D-5"},  {12, 4, "F-5"}, {16, 6, "G-5"}, {22, 2, "E-5"},
    {24, 4, "B-4"}, {28, 4, "E-5"}, {32, 4, "F-5"}, {36, 4, "A-5"}, {40, 4, "C-6"}, {44, 4, "A-5"},
    {48, 8, "B-5"}, {56, 8, "D-6"}};
const std::vector<Event> kLongNotes = {{0, 16, "E-5"}, {16, 16, "F-5"}, {32, 16, "E-5"}, {48, 12, "D-5"}};
const std::vector<Event> kDarkNotes = {{0, 14, "A-5"}, {16, 14, "F-5"}, {32, 14, "E-5"}, {48, 14, "G#5"}};
// The climax's line: the variation turned to the cadence, ending on a long A.
const std::vector<Event> kFinale = {
    {0, 6, "C-6"},  {6, 2, "A-5"},  {8, 4, "G-5"},  {12, 4, "F-5"}, {16, 6, "G-5"}, {22, 2, "D-5"},
    {24, 4, "G-5"}, {28, 2, "A-5"}, {30, 2, "B-5"}, {32, 6, "B-5"}, {38, 2, "G#5"}, {40, 4, "E-5"},
    {44, 4, "G#5"}, {48, 12, "A-5"}};

void put(XmPattern& p, int row, int channel, std::uint8_t n, std::uint8_t instrument, int volume) {
  if (row < 0 || row >= p.rows) return;
  XmCell& c = xm_cell(p, row, channel);
  c.note = n;
  c.instrument = instrument;
  c.volume = xm_volume(volume);
}

void key_off(XmPattern& p, int row, int channel) {
  if (row < 0 || row >= p.rows) return;
  XmCell& c = xm_cell(p, row, channel);
  if (c.note == 0) c.note = kXmKeyOff;
}

// A melody line: each note held for its length, released where a gap follows.
void melody(XmPattern& p, int channel, std::uint8_t instrument, int volume, const std::vector<Event>& events,
            int transpose = 0) {
  for (const Event& e : events) put(p, e.row, channel, static_cast<std::uint8_t>(note(e.note) + transpose), instrument, volume);
  for (const Event& e : events) key_off(p, e.row + e.length, channel);
}

// The lead again three rows later, softer and panned right: a tape echo.
void echo(XmPattern& p, int volume) {
  for (int row = p.rows - 1 - 3; row >= 0; --row) {
    const XmCell lead = xm_cell(p, row, kChLead);
    if (lead.note == 0) continue;
    XmCell& e = xm_cell(p, row + 3, kChEcho);
    e.note = lead.note;
    if (lead.note != kXmKeyOff) {
      e.instrument = lead.instrument;
      e.volume = xm_volume(volume);
      e.effect = kXmEffectPanning;
      e.param = 0xD0;
    }
  }
}

// Pad: three voices that are struck once, at the very start of the song, and
// from then on glide to each new chord with a fast tone portamento. Striking
// every chord anew would cut the ringing one short with a click.
void pad_chords(XmPattern& p, const Progression& chords, int volume, bool strike_first = false) {
  for (int bar = 0; bar < 4; ++bar)
    for (int v = 0; v < 3; ++v) {
      XmCell& c = xm_cell(p, bar * 16, kChPad + v);
      c.note = note(chords[bar]->voice[v]);
      c.volume = xm_volume(volume);
      if (strike_first && bar == 0) {
        c.instrument = kPad;
      } else {
        c.effect = kXmEffectPortamento;
        c.param = 0x10;  // a semitone per tick: a glide of a few ticks
      }
    }
}

// Bass: the driving figure of the themes, eighths with octave jumps and
// short notes (released after one row) so it bounces.
void bass_drive(XmPattern& p, const Progression& chords, int volume) {
  static const int offsets[8] = {0, 0, 12, 0, 0, 0, 12, 7};
  for (int bar = 0; bar < 4; ++bar) {
    const std::uint8_t root = note(chords[bar]->root);
    for (int i = 0; i < 8; ++i) {
      const int row = bar * 16 + i * 2;
      put(p, row, kChBass, static_cast<std::uint8_t>(root + offsets[i]), kBass, i % 2 == 0 ? volume : volume - 10);
      key_off(p, row + 1, kChBass);
    }
  }
}

// Bass: roots on the first and third beat, held.
void bass_half(XmPattern& p, const Progression& chords, int volume) {
  for (int bar = 0; bar < 4; ++bar) {
    put(p, bar * 16, kChBass, note(chords[bar]->root), kBass, volume);
    put(p, bar * 16 + 8, kChBass, note(chords[bar]->root), kBass, volume - 8);
    key_off(p, bar * 16 + 14, kChBass);
  }
}

// Bell arpeggio through the chord tones every `step` rows.
void bell_arp(XmPattern& p, const Progression& chords, int step, int volume, int first_bar = 0) {
  for (int bar = first_bar; bar < 4; ++bar)
    for (int i = 0; i < 16 / step; ++i)
      put(p, bar * 16 + i * step, kChBell, note(chords[bar]->arp[i % 4]), kBell, i % 4 == 0 ? volume + 6 : volume);
}

void four_on_the_floor(XmPattern& p, int volume, int bars = 4) {
  for (int row = 0; row < bars * 16; row += 4) put(p, row, kChKick, kDrumNote, kKick, volume);
}

void backbeat(XmPattern& p, int volume, int bars = 4) {
  for (int bar = 0; bar < bars; ++bar) {
    put(p, bar * 16 + 4, kChSnare, kDrumNote, kSnare, volume);
    put(p, bar * 16 + 12, kChSnare, kDrumNote, kSnare, volume);
  }
}

// Hats every `step` rows, off-beats louder; an open hat before each second bar.
void hats(XmPattern& p, int step, int volume, int first_bar = 0) {
  for (int row = first_bar * 16; row < kRows; row += step) {
    const bool offbeat = row % 4 == 2;
    put(p, row, kChHat, kDrumNote, kClosedHat, offbeat ? volume : volume - 14);
  }
  for (int bar = first_bar; bar < 4; bar += 2) put(p, bar * 16 + 30 - 16, kChHat, kDrumNote, kOpenHat, volume - 4);
}

// A snare fill over the last `rows` rows, sixteenths growing louder.
void snare_fill(XmPattern& p, int rows, int from_volume, int to_volume) {
  for (int i = 0; i < rows; ++i) {
    const int volume = from_volume + (to_volume - from_volume) * i / (rows - 1);
    put(p, kRows - rows + i, kChSnare, kDrumNote, kSnare, volume);
  }
}

XmPattern intro_quiet() {
  XmPattern p = xm_pattern_make(kRows, kChannels);
  pad_chords(p, kThemeChords, 40, true);
  bell_arp(p, kThemeChords, 4, 22);
  hats(p, 4, 26, 2);
  return p;
}

XmPattern intro_groove() {
  XmPattern p = xm_pattern_make(kRows, kChannels);
  pad_chords(p, kThemeChords, 40);
  bass_half(p, kThemeChords, 50);
  for (int bar = 0; bar < 4; ++bar) {
    put(p, bar * 16, kChKick, kDrumNote, kKick, 56);
    put(p, bar * 16 + 8, kChKick, kDrumNote, kKick, 50);
  }
  hats(p, 2, 30);
  bell_arp(p, kThemeChords, 4, 20);
  snare_fill(p, 8, 20, 48);
  return p;
}

XmPattern theme(const std::vector<Event>& line, bool bell_double) {
  XmPattern p = xm_pattern_make(kRows, kChannels);
  pad_chords(p, kThemeChords, 32);
  bass_drive(p, kThemeChords, 52);
  four_on_the_floor(p, 54);
  backbeat(p, 52);
  hats(p, bell_double ? 1 : 2, 36);
  melody(p, kChLead, kLead, 56, line);
  echo(p, 20);
  if (bell_double) melody(p, kChBell, kBell, 22, line, 12);
  return p;
}

// Pad and long lead notes over a soft pulse: the quiet between the theme
// and the rise.
XmPattern breakdown(const Progression& chords, const std::vector<Event>& line) {
  XmPattern p = xm_pattern_make(kRows, kChannels);
  pad_chords(p, chords, 40);
  bass_half(p, chords, 34);
  for (int bar = 0; bar < 4; ++bar) put(p, bar * 16, kChKick, kDrumNote, kKick, 30);
  hats(p, 4, 18);
  bell_arp(p, chords, 2, 14);
  melody(p, kChLead, kLead, 38, line);
  echo(p, 14);
  return p;
}

// The climbing line with the drums coming back and a snare roll at the end.
XmPattern rise() {
  XmPattern p = xm_pattern_make(kRows, kChannels);
  pad_chords(p, kClimbChords, 36);
  bass_drive(p, kClimbChords, 50);
  four_on_the_floor(p, 52);
  backbeat(p, 46, 3);
  hats(p, 2, 34);
  melody(p, kChLead, kLead, 54, kClimb);
  echo(p, 20);
  snare_fill(p, 16, 24, 62);
  return p;
}

// Everything at once, the bell doubling the lead an octave up; the cadence
// lands on A minor at the last bar, struck together and left to ring.
XmPattern climax() {
  XmPattern p = xm_pattern_make(kRows, kChannels);
  pad_chords(p, kCadenceChords, 44);
  bass_drive(p, kCadenceChords, 60);
  four_on_the_floor(p, 64, 3);
  backbeat(p, 60, 3);
  hats(p, 1, 44);
  melody(p, kChLead, kLead, 64, kFinale);
  echo(p, 26);
  melody(p, kChBell, kBell, 34, kFinale, 12);
  // The last bar: one strike of kick, crash (open hat) and the low root,
  // then only the pad and the held A.
  for (int row = 48; row < kRows; ++row)
    for (int ch : {kChKick, kChSnare, kChHat, kChBass}) xm_cell(p, row, ch) = XmCell{};
  put(p, 48, kChKick, kDrumNote, kKick, 64);
  put(p, 48, kChHat, kDrumNote, kOpenHat, 56);
  put(p, 48, kChBass, note("A-2"), kBass, 60);
  key_off(p, 60, kChBass);
  return p;
}

// The theme once more, softly, for the closing fade.
XmPattern outro() {
  XmPattern p = xm_pattern_make(kRows, kChannels);
  pad_chords(p, kThemeChords, 40);
  bass_half(p, kThemeChords, 38);
  hats(p, 4, 20);
  bell_arp(p, kThemeChords, 4, 18);
  melody(p, kChLead, kLead, 44, kTheme);
  echo(p, 16);
  return p;
}

XmPattern build_up() {
  XmPattern p = xm_pattern_make(kRows, kChannels);
  pad_chords(p, kThemeChords, 40);
  bass_half(p, kThemeChords, 48);
  four_on_the_floor(p, 54, 2);
  for (int row = 32; row < kRows; row += 2) put(p, row, kChKick, kDrumNote, kKick, 40 + (row - 32) / 2);
  hats(p, 2, 30);
  bell_arp(p, kThemeChords, 1, 16, 1);
  snare_fill(p, 16, 16, 60);
  return p;
}

XmSample sample_of(const char* name, std::vector<std::int16_t> data, std::uint8_t volume, std::uint8_t panning) {
  XmSample s;
  s.name = name;
  s.data = std::move(data);
  s.volume = volume;
  s.panning = panning;
  s.relative_note = kSynthRelativeNote;
  return s;
}

XmInstrument instrument_of(const char* name, XmSample sample) {
  XmInstrument ins;
  ins.name = name;
  ins.samples.push_back(std::move(sample));
  return ins;
}

XmEnvelope envelope(std::vector<XmEnvelopePoint> points, int sustain) {
  XmEnvelope e;
  e.points = std::move(points);
  e.sustain = static_cast<std::uint8_t>(sustain);
  e.sustain_on = true;
  return e;
}

std::vector<XmInstrument> instruments() {
  std::vector<XmInstrument> list;
  list.push_back(instrument_of("kick", sample_of("kick", to_pcm16(synth_kick(), 0.95), 64, 128)));
  list.push_back(instrument_of("snare", sample_of("snare", to_pcm16(synth_snare(), 0.9), 56, 120)));
  list.push_back(instrument_of("closed hat", sample_of("closed hat", to_pcm16(synth_hat(0.022, 0.12), 0.8), 48, 168)));
  list.push_back(instrument_of("open hat", sample_of("open hat", to_pcm16(synth_hat(0.16, 0.6), 0.8), 38, 168)));

  {
    std::uint32_t loop_start = 0;
    XmSample s = sample_of("bass", to_pcm16(synth_bass(&loop_start), 0.9), 60, 128);
    s.loop = kXmLoopForward;
    s.loop_start = loop_start;
    s.loop_length = kSynthPeriod;
    XmInstrument ins = instrument_of("bass", std::move(s));
    // Held at the sustain point while the key is down; after the key-off it
    // falls to silence within a row, before the next note cuts in.
    ins.volume_envelope = envelope({{0, 64}, {3, 52}, {8, 0}}, 1);
    ins.fadeout = 0x600;
    list.push_back(std::move(ins));
  }
  {
    XmSample s = sample_of("pad", to_pcm16(synth_pad(), 0.9), 44, 128);
    s.loop = kXmLoopForward;
    s.loop_length = static_cast<std::uint32_t>(s.data.size());
    XmInstrument ins = instrument_of("pad", std::move(s));
    ins.volume_envelope = envelope({{0, 0}, {40, 60}, {90, 48}}, 2);
    ins.fadeout = 0x180;
    list.push_back(std::move(ins));
  }
  {
    XmSample s = sample_of("lead", to_pcm16(synth_lead(), 0.9), 50, 112);
    s.loop = kXmLoopForward;
    s.loop_length = static_cast<std::uint32_t>(s.data.size());
    XmInstrument ins = instrument_of("lead", std::move(s));
    ins.volume_envelope = envelope({{0, 0}, {2, 64}, {16, 48}}, 2);
    ins.fadeout = 0x380;
    // A delayed, gentle vibrato on held notes.
    ins.vibrato_type = 0;
    ins.vibrato_sweep = 48;
    ins.vibrato_depth = 3;
    ins.vibrato_rate = 10;
    list.push_back(std::move(ins));
  }
  list.push_back(instrument_of("bell", sample_of("bell", to_pcm16(synth_bell(), 0.9), 44, 88)));
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tulm_xm <output.xm>\n");
    return 2;
  }
  XmModule m;
  m.name = "tulm";
  m.tracker = "tulm content";
  m.channels = kChannels;
  m.tempo = 6;
  m.bpm = 120;
  m.restart = 2;
  m.patterns.push_back(intro_quiet());
  m.patterns.push_back(intro_groove());
  m.patterns.push_back(theme(kTheme, false));
  m.patterns.push_back(breakdown(kBreakChords, kDarkNotes));
  m.patterns.push_back(rise());
  m.patterns.push_back(climax());
  m.patterns.push_back(outro());
  m.patterns.push_back(breakdown(kThemeChords, kLongNotes));
  m.patterns.push_back(build_up());
  for (int i = 0; i < 9; ++i) m.orders.push_back(static_cast<std::uint8_t>(i));
  m.instruments = instruments();

  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!xm_write(m, &bytes, &error) || !xm_save(bytes, argv[1], &error)) {
    std::fprintf(stderr, "make_tulm_xm: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
