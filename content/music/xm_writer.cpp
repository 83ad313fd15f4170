/*
 * Turns a module description into the bytes of an XM file and, as a separate step, saves such
 * bytes to disk. xm_write first runs the check functions over the whole module, then appends the
 * file header, the patterns and the instruments to one byte vector. The put functions write at the
 * vector's end, so the order of their calls is the file layout. Because the checks come first, the
 * writers narrow counts and sizes without testing them again. Errors travel back as false plus a
 * text passed up through the check functions.
 */
#include "xm_writer.h"

#include <cstdio>

namespace {

// The size field itself counts: 4 bytes, eight 16-bit fields and the 256-byte order table make 4 +
// 16 + 256 = 276.
constexpr std::uint32_t kHeaderSize = 276;          // counted from offset 60
constexpr std::uint32_t kPatternHeaderSize = 9;
// Must equal the bytes put_instrument emits before the first sample header: 29 shared with the
// bare form, 4 for the sample header size, 96 for the note map, 96 for two envelopes, 16 for the
// settings and 22 zeros, together 263.
constexpr std::uint32_t kInstrumentHeaderFull = 263;
constexpr std::uint32_t kInstrumentHeaderBare = 29;
constexpr std::uint32_t kSampleHeaderSize = 40;

void put8(std::vector<std::uint8_t>& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
// Low byte first, as XM requires on any host: 0x0104 is stored as 04 01.
void put16(std::vector<std::uint8_t>& b, unsigned v) {
  put8(b, v & 0xFF);
  put8(b, (v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Overwrites two bytes that are already in the buffer, for a size that is known only after the
// data behind it has been written.
void patch16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
// A fixed-size text field, padded with zero bytes.
void put_text(std::vector<std::uint8_t>& b, const std::string& text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) put8(b, i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
}

// Returns false in every case, so a check can report and leave in one statement. A null error
// pointer just drops the text.
bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

bool check_envelope(const XmEnvelope& e, const std::string& where, std::string* error) {
  const std::size_t n = e.points.size();
  if (n > kXmMaxEnvelopePoints) return fail(error, where + ": more than 12 envelope points");
  for (std::size_t i = 0; i < n; ++i) {
    if (e.points[i].value > 64) return fail(error, where + ": envelope value above 64");
    // Equal ticks are refused too, so each point lies strictly later than the one before it.
    if (i > 0 && e.points[i].tick <= e.points[i - 1].tick) return fail(error, where + ": envelope ticks not increasing");
  }
  // With no points n is 0, so switching sustain or loop on for an empty envelope fails here or in
  // the next test.
  if (e.sustain_on && e.sustain >= n) return fail(error, where + ": envelope sustain point outside the points");
  if (e.loop_on && (e.loop_start > e.loop_end || e.loop_end >= n))
    return fail(error, where + ": envelope loop outside the points");
  return true;
}

bool check_sample(const XmSample& s, const std::string& where, std::string* error) {
  if (s.name.size() > 22) return fail(error, where + ": name longer than 22 characters");
  if (s.volume > 64) return fail(error, where + ": volume above 64");
  // Lengths are stored in bytes in 32-bit fields.
  const std::uint64_t bytes_per_point = s.sixteen_bit ? 2 : 1;
  // The product is formed in 64 bits so that it cannot wrap. At most 0x7FFFFFFF bytes also keeps
  // the 32-bit byte counts in put_instrument from overflowing.
  if (static_cast<std::uint64_t>(s.data.size()) * bytes_per_point > 0x7FFFFFFFu)
    return fail(error, where + ": sample too long");
  if (!s.sixteen_bit)
    for (std::int16_t v : s.data)
      if (v < -128 || v > 127) return fail(error, where + ": 8-bit sample value out of range");
  if (s.loop != kXmLoopNone) {
    if (s.loop_length == 0) return fail(error, where + ": loop of length 0");
    // Widening before the addition matters: a start of 0xFFFFFFFF plus a length of 2 would wrap to
    // 1 in 32 bits and pass.
    if (static_cast<std::uint64_t>(s.loop_start) + s.loop_length > s.data.size())
      return fail(error, where + ": loop runs past the sample's end");
  }
  return true;
}

bool check_module(const XmModule& m, std::string* error) {
  if (m.name.size() > 20) return fail(error, "module name longer than 20 characters");
  if (m.tracker.size() > 20) return fail(error, "tracker name longer than 20 characters");
  if (m.channels < 2 || m.channels > kXmMaxChannels) return fail(error, "channel count outside 2..32");
  if (m.orders.empty() || m.orders.size() > kXmMaxOrders) return fail(error, "song length outside 1..256");
  // The sign is tested first because a negative value cast to size_t would become huge.
  if (m.restart < 0 || static_cast<std::size_t>(m.restart) >= m.orders.size())
    return fail(error, "restart position outside the song");
  if (m.tempo < 1 || m.tempo > 31) return fail(error, "tempo outside 1..31");
  if (m.bpm < 32 || m.bpm > 255) return fail(error, "BPM outside 32..255");
  if (m.patterns.empty() || m.patterns.size() > kXmMaxPatterns) return fail(error, "pattern count outside 1..256");
  if (m.instruments.size() > kXmMaxInstruments) return fail(error, "more than 128 instruments");
  for (std::uint8_t o : m.orders)
    if (o >= m.patterns.size()) return fail(error, "order table names pattern " + std::to_string(o) + " that does not exist");

  for (std::size_t p = 0; p < m.patterns.size(); ++p) {
    const XmPattern& pat = m.patterns[p];
    const std::string where = "pattern " + std::to_string(p);
    if (pat.rows < 1 || pat.rows > kXmMaxRows) return fail(error, where + ": row count outside 1..256");
    // The file stores the channel count once, in the main header, so a pattern of another width
    // would be unpacked into the wrong slots.
    if (pat.channels != m.channels) return fail(error, where + ": channel count differs from the module's");
    if (pat.cells.size() != static_cast<std::size_t>(pat.rows) * static_cast<std::size_t>(pat.channels))
      return fail(error, where + ": cell count is not rows * channels");
    for (const XmCell& c : pat.cells) {
      if (c.note > kXmKeyOff) return fail(error, where + ": note outside 0..97");
      // Instrument numbers count from 1 and 0 means none, hence > rather than >=.
      if (c.instrument > m.instruments.size()) return fail(error, where + ": instrument that does not exist");
    }
  }
  for (std::size_t i = 0; i < m.instruments.size(); ++i) {
    const XmInstrument& ins = m.instruments[i];
    const std::string where = "instrument " + std::to_string(i + 1);
    if (ins.name.size() > 22) return fail(error, where + ": name longer than 22 characters");
    if (ins.samples.size() > kXmMaxSamples) return fail(error, where + ": more than 16 samples");
    if (ins.fadeout > 0xFFF) return fail(error, where + ": fadeout above 0xFFF");
    // The map is ignored for an instrument without samples, since the bare header does not store
    // it.
    for (std::uint8_t s : ins.note_sample)
      if (!ins.samples.empty() && s >= ins.samples.size()) return fail(error, where + ": note map names a missing sample");
    if (!check_envelope(ins.volume_envelope, where + " volume", error)) return false;
    if (!check_envelope(ins.panning_envelope, where + " panning", error)) return false;
    for (std::size_t s = 0; s < ins.samples.size(); ++s)
      if (!check_sample(ins.samples[s], where + " sample " + std::to_string(s), error)) return false;
  }
  return true;
}

// Packs one row slot: the five raw bytes when all are present (cheaper than a
// flag byte plus five), otherwise a flag byte naming the bytes that follow.
void put_cell(std::vector<std::uint8_t>& b, const XmCell& c) {
  // The order of the fields fixes both the flag bits and the byte order. Note 49 with instrument 1
  // and nothing else gives flags 0x03 and is written as 83 31 01 in hex.
  const std::uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
  unsigned flags = 0;
  for (int i = 0; i < 5; ++i)
    if (fields[i] != 0) flags |= 1u << i;
  // The raw form has no marker of its own: a reader tells it by the clear top bit of its first
  // byte, the note, which check_module keeps at 97 or below. A flag byte always has 0x80 set.
  if (flags == 0x1F) {
    for (std::uint8_t f : fields) put8(b, f);
    return;
  }
  put8(b, 0x80 | flags);
  for (int i = 0; i < 5; ++i)
    if (flags & (1u << i)) put8(b, fields[i]);
}

void put_pattern(std::vector<std::uint8_t>& b, const XmPattern& p) {
  put32(b, kPatternHeaderSize);
  put8(b, 0);
  put16(b, static_cast<unsigned>(p.rows));
  const std::size_t size_at = b.size();
  // Placeholder for the packed size, patched below. A slot takes at most 5 bytes, so the largest
  // pattern needs 256 * 32 * 5 = 40960 bytes and fits 16 bits.
  put16(b, 0);
  const std::size_t data_at = b.size();
  // Every slot is written, empty ones as 0x80, so the packed size is never 0
  // (which some players read as a default-sized empty pattern).
  for (const XmCell& c : p.cells) put_cell(b, c);
  patch16(b, size_at, static_cast<unsigned>(b.size() - data_at));
}

void put_envelope_points(std::vector<std::uint8_t>& b, const XmEnvelope& e) {
  // All 12 slots are written, unused ones as zeros, because the header has a fixed size; the real
  // point count is stored separately.
  for (int i = 0; i < kXmMaxEnvelopePoints; ++i) {
    const bool used = static_cast<std::size_t>(i) < e.points.size();
    put16(b, used ? e.points[i].tick : 0);
    put16(b, used ? e.points[i].value : 0);
  }
}

// Bit 0 turns the envelope on, bit 1 sustain, bit 2 the loop; sustain without a loop gives 3.
unsigned envelope_type(const XmEnvelope& e) {
  if (e.points.empty()) return 0;
  return 1u | (e.sustain_on ? 2u : 0u) | (e.loop_on ? 4u : 0u);
}

void put_instrument(std::vector<std::uint8_t>& b, const XmInstrument& ins) {
  // Without samples the header ends after the sample count, so envelopes, vibrato and fadeout are
  // not stored.
  if (ins.samples.empty()) {
    put32(b, kInstrumentHeaderBare);
    put_text(b, ins.name, 22);
    put8(b, 0);
    put16(b, 0);
    return;
  }
  put32(b, kInstrumentHeaderFull);
  put_text(b, ins.name, 22);
  put8(b, 0);
  put16(b, static_cast<unsigned>(ins.samples.size()));
  put32(b, kSampleHeaderSize);
  for (std::uint8_t s : ins.note_sample) put8(b, s);
  put_envelope_points(b, ins.volume_envelope);
  put_envelope_points(b, ins.panning_envelope);
  put8(b, static_cast<unsigned>(ins.volume_envelope.points.size()));
  put8(b, static_cast<unsigned>(ins.panning_envelope.points.size()));
  put8(b, ins.volume_envelope.sustain);
  put8(b, ins.volume_envelope.loop_start);
  put8(b, ins.volume_envelope.loop_end);
  put8(b, ins.panning_envelope.sustain);
  put8(b, ins.panning_envelope.loop_start);
  put8(b, ins.panning_envelope.loop_end);
  put8(b, envelope_type(ins.volume_envelope));
  put8(b, envelope_type(ins.panning_envelope));
  put8(b, ins.vibrato_type);
  put8(b, ins.vibrato_sweep);
  put8(b, ins.vibrato_depth);
  put8(b, ins.vibrato_rate);
  put16(b, ins.fadeout);
  // Reserved bytes that fill the header up to kInstrumentHeaderFull.
  for (int i = 0; i < 22; ++i) put8(b, 0);

  // The headers of all samples come first, then the data of all samples in the same order; the two
  // loops cannot be merged.
  for (const XmSample& s : ins.samples) {
    const std::uint32_t scale = s.sixteen_bit ? 2 : 1;
    put32(b, static_cast<std::uint32_t>(s.data.size()) * scale);
    // The file wants loop positions in bytes, so point 100 of a 16-bit sample becomes 200. Without
    // a loop zeros are written, as check_sample has not examined these fields.
    put32(b, s.loop == kXmLoopNone ? 0 : s.loop_start * scale);
    put32(b, s.loop == kXmLoopNone ? 0 : s.loop_length * scale);
    put8(b, s.volume);
    put8(b, static_cast<std::uint8_t>(s.finetune));
    // The low bits hold the loop type and 0x10 marks 16-bit data: a forward-looped 16-bit sample
    // gives 0x11.
    put8(b, static_cast<unsigned>(s.loop) | (s.sixteen_bit ? 0x10u : 0u));
    put8(b, s.panning);
    put8(b, static_cast<std::uint8_t>(s.relative_note));
    put8(b, 0);
    put_text(b, s.name, 22);
  }
  // Delta coding: each stored value is the difference from the previous
  // decoded one, wrapping in the sample's width.
  for (const XmSample& s : ins.samples) {
    // Starts again at 0 for each sample, so the first stored value is the sample's first point
    // itself.
    int previous = 0;
    for (std::int16_t v : s.data) {
      // In 8 bits a step from -100 to 100 is 200, stored as 0xC8; a reader adds that as -56,
      // reaches -156 and wraps back to 100.
      const int delta = v - previous;
      previous = v;
      if (s.sixteen_bit)
        put16(b, static_cast<unsigned>(delta) & 0xFFFF);
      else
        put8(b, static_cast<unsigned>(delta) & 0xFF);
    }
  }
}

}  // namespace

XmPattern xm_pattern_make(int rows, int channels) {
  XmPattern p;
  p.rows = rows;
  p.channels = channels;
  // Sizes of zero or less leave the cells empty instead of being cast to a huge count; xm_write
  // later rejects such a pattern.
  if (rows > 0 && channels > 0) p.cells.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(channels));
  return p;
}

XmCell& xm_cell(XmPattern& pattern, int row, int channel) {
  // Row 2, channel 3 of 8 channels is index 19. An index past the last cell makes at() throw, and
  // the reference lasts only until the cells are resized.
  return pattern.cells.at(static_cast<std::size_t>(row) * static_cast<std::size_t>(pattern.channels) +
                          static_cast<std::size_t>(channel));
}

bool xm_write(const XmModule& m, std::vector<std::uint8_t>* out, std::string* error) {
  // Runs before the buffer is cleared, so a rejected module leaves *out as it was.
  if (!check_module(m, error)) return false;
  std::vector<std::uint8_t>& b = *out;
  b.clear();
  put_text(b, "Extended Module: ", 17);
  put_text(b, m.name, 20);
  put8(b, 0x1A);
  put_text(b, m.tracker, 20);
  put16(b, 0x0104);
  put32(b, kHeaderSize);
  put16(b, static_cast<unsigned>(m.orders.size()));
  put16(b, static_cast<unsigned>(m.restart));
  put16(b, static_cast<unsigned>(m.channels));
  put16(b, static_cast<unsigned>(m.patterns.size()));
  put16(b, static_cast<unsigned>(m.instruments.size()));
  put16(b, m.linear_frequencies ? 1 : 0);
  put16(b, static_cast<unsigned>(m.tempo));
  put16(b, static_cast<unsigned>(m.bpm));
  for (int i = 0; i < kXmMaxOrders; ++i) put8(b, static_cast<std::size_t>(i) < m.orders.size() ? m.orders[i] : 0);
  for (const XmPattern& p : m.patterns) put_pattern(b, p);
  for (const XmInstrument& ins : m.instruments) put_instrument(b, ins);
  return true;
}

bool xm_save(const std::vector<std::uint8_t>& bytes, const char* path, std::string* error) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return fail(error, std::string("cannot create ") + path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closes the file even after a short write. The result counts because buffered bytes may reach
  // the disk only now, so a full disk can first show up here.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) return fail(error, std::string("cannot write ") + path);
  return true;
}
