// An independent, bounds-checked walk over an XM file for the tests: it
// follows every size field the way players do and reports the first one that
// does not agree with what follows it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Holds the header fields as the file stores them, so loop_start and loop_length are in bytes like
// the length, even for 16-bit data.
struct WalkedSample {
  std::uint32_t length = 0;  // bytes
  std::uint32_t loop_start = 0;
  std::uint32_t loop_length = 0;
  std::uint8_t volume = 0;
  std::uint8_t type = 0;
  std::int8_t relative_note = 0;
  // One entry per sample point: a 16-bit sample of 20 bytes gives 10.
  std::vector<int> values;  // decoded from the deltas
};

struct WalkedModule {
  std::string error;  // empty when the walk reached the file's end exactly
  int song_length = 0, restart = 0, channels = 0, pattern_count = 0, instrument_count = 0, tempo = 0, bpm = 0;
  std::vector<int> orders;
  std::vector<int> pattern_rows;
  std::vector<std::vector<std::uint8_t>> cells;  // per pattern: 5 bytes per slot, unpacked
  std::vector<std::vector<WalkedSample>> samples;  // per instrument
};

namespace xm_walk_detail {
// A read past the end sets bad, and from then on every read returns 0 without moving. Callers can
// therefore read several fields and test bad once. The bytes are held by reference and must
// outlive the reader.
struct Reader {
  const std::vector<std::uint8_t>& b;
  std::size_t at = 0;
  bool bad = false;
  // The walk sets at directly from sizes in the file, so it may lie past the end; testing that
  // first keeps the unsigned subtraction from wrapping.
  bool has(std::size_t n) const { return !bad && at <= b.size() && b.size() - at >= n; }
  unsigned u8() {
    if (!has(1)) { bad = true; return 0; }
    return b[at++];
  }
  // The low byte is read in its own statement because the operands of | have no fixed order of
  // evaluation. Bytes 04 01 give 0x0104.
  unsigned u16() { unsigned lo = u8(); return lo | u8() << 8; }
  std::uint32_t u32() { std::uint32_t lo = u16(); return lo | static_cast<std::uint32_t>(u16()) << 16; }
  void skip(std::size_t n) {
    if (!has(n)) bad = true; else at += n;
  }
};
}  // namespace xm_walk_detail

inline WalkedModule xm_walk(const std::vector<std::uint8_t>& bytes) {
  using xm_walk_detail::Reader;
  WalkedModule m;
  Reader r{bytes};
  // Hands back a copy of the module as filled so far, with the reason set.
  auto fail = [&](const std::string& e) { if (m.error.empty()) m.error = e; return m; };
  // The 60 bytes cover the version word at 58, so the fixed offsets used next are in range.
  if (bytes.size() < 60 || std::memcmp(bytes.data(), "Extended Module: ", 17) != 0) return fail("signature");
  if (bytes[37] != 0x1A) return fail("0x1A byte");
  r.at = 58;
  if (r.u16() != 0x0104) return fail("version");
  const std::uint32_t header = r.u32();
  // The size counts from its own field at offset 60: 4 bytes for itself, eight words and 256 order
  // bytes make 276.
  if (header != 276) return fail("header size " + std::to_string(header));
  m.song_length = static_cast<int>(r.u16());
  m.restart = static_cast<int>(r.u16());
  m.channels = static_cast<int>(r.u16());
  m.pattern_count = static_cast<int>(r.u16());
  m.instrument_count = static_cast<int>(r.u16());
  r.u16();
  m.tempo = static_cast<int>(r.u16());
  m.bpm = static_cast<int>(r.u16());
  // The order table has 256 bytes whatever the song length, so all are read and only the song's
  // are kept.
  for (int i = 0; i < 256; ++i) {
    const int o = static_cast<int>(r.u8());
    if (i < m.song_length) m.orders.push_back(o);
  }
  if (r.bad) return fail("header cut short");
  r.at = 60 + header;

  for (int p = 0; p < m.pattern_count; ++p) {
    const std::size_t start = r.at;
    const std::uint32_t length = r.u32();
    // Counted from the length field itself: 4 + 1 + 2 + 2.
    if (length != 9) return fail("pattern " + std::to_string(p) + " header length");
    if (r.u8() != 0) return fail("pattern " + std::to_string(p) + " packing type");
    const int rows = static_cast<int>(r.u16());
    const unsigned packed = r.u16();
    if (r.bad) return fail("pattern header cut short");
    r.at = start + length;
    const std::size_t data_end = r.at + packed;
    if (data_end > bytes.size()) return fail("pattern " + std::to_string(p) + " data past the end");
    std::vector<std::uint8_t> cells;
    while (r.at < data_end) {
      const unsigned first = r.u8();
      std::uint8_t slot[5] = {0, 0, 0, 0, 0};
      // With the top bit set, bits 0 to 4 tell which of the five bytes follow: 0x83 is followed by
      // note and instrument, and 0x80 alone is an empty slot. Otherwise this byte is the note
      // itself and four more follow.
      if (first & 0x80) {
        for (int i = 0; i < 5; ++i)
          if (first & (1u << i)) slot[i] = static_cast<std::uint8_t>(r.u8());
      } else {
        slot[0] = static_cast<std::uint8_t>(first);
        for (int i = 1; i < 5; ++i) slot[i] = static_cast<std::uint8_t>(r.u8());
      }
      cells.insert(cells.end(), slot, slot + 5);
    }
    // A slot that straddles the end of the packed data leaves the reader beyond data_end.
    if (r.bad || r.at != data_end) return fail("pattern " + std::to_string(p) + " packed size disagrees with its slots");
    // A packed size of 0 fails here too: an empty pattern of 8 rows and 4 channels must still
    // spell out its 32 slots.
    if (cells.size() != static_cast<std::size_t>(rows) * m.channels * 5)
      return fail("pattern " + std::to_string(p) + " holds a wrong number of slots");
    m.pattern_rows.push_back(rows);
    m.cells.push_back(std::move(cells));
  }

  for (int i = 0; i < m.instrument_count; ++i) {
    const std::string where = "instrument " + std::to_string(i + 1);
    const std::size_t start = r.at;
    const std::uint32_t size = r.u32();
    r.skip(23);
    const unsigned count = r.u16();
    if (r.bad) return fail(where + " header cut short");
    std::vector<WalkedSample> samples(count);
    if (count == 0) {
      // 4 bytes of size, the 23 skipped and the 2 of the count.
      if (size != 29) return fail(where + " bare header size");
      r.at = start + size;
      m.samples.push_back(samples);
      continue;
    }
    if (size != 263) return fail(where + " header size");
    const std::uint32_t sample_header = r.u32();
    if (sample_header != 40) return fail(where + " sample header size");
    // Jumps over the rest of the header, so the note map and envelopes are not checked by this
    // walk.
    r.at = start + size;
    // All sample headers of an instrument come before any of its data, hence two loops. Each
    // header takes 12 + 5 + 23 = 40 bytes.
    for (WalkedSample& s : samples) {
      s.length = r.u32();
      s.loop_start = r.u32();
      s.loop_length = r.u32();
      s.volume = static_cast<std::uint8_t>(r.u8());
      r.u8();
      s.type = static_cast<std::uint8_t>(r.u8());
      r.u8();
      s.relative_note = static_cast<std::int8_t>(r.u8());
      r.skip(23);
    }
    for (WalkedSample& s : samples) {
      const bool wide = (s.type & 0x10) != 0;
      // Also stops here if a sample header was cut short, since has() is false once bad is set.
      if (!r.has(s.length)) return fail(where + " sample data past the end");
      if (wide && s.length % 2 != 0) return fail(where + " odd length of a 16-bit sample");
      // The deltas of each sample start from 0, and the narrowing casts below make the sum wrap at
      // the sample's width.
      int value = 0;
      for (std::uint32_t k = 0; k < s.length; k += wide ? 2 : 1) {
        if (wide) value = static_cast<std::int16_t>(value + static_cast<std::int16_t>(r.u16()));
        else value = static_cast<std::int8_t>(value + static_cast<std::int8_t>(r.u8()));
        s.values.push_back(value);
      }
      // Only looped samples are checked, in bytes on both sides; the 64-bit sum keeps huge values
      // from wrapping to a small one.
      if ((s.type & 3) != 0 && static_cast<std::uint64_t>(s.loop_start) + s.loop_length > s.length)
        return fail(where + " loop past the sample's end");
    }
    m.samples.push_back(std::move(samples));
  }
  if (r.bad) return fail("cut short");
  if (r.at != bytes.size()) return fail("bytes left after the last instrument");
  return m;
}
