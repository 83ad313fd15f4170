// The XM writer: what it writes walks back to what was described (every size
// field agreeing), libxmp loads it, and a module that breaks a format limit
// is refused with a reason instead of being written wrong.
#include <gtest/gtest.h>
#include <xmp.h>

#include <functional>

#include "xm_walk.h"
#include "xm_writer.h"

namespace {

// Two patterns (one empty, one with full, partial and key-off slots), an
// 8-bit looped sample with the extreme values, a 16-bit ping-pong one and an
// instrument without samples.
XmModule sample_module() {
  // Both positive tests and each refused case start from this module, so its numbers are tied to
  // the expectations below: a change to a length, count or loop here must be carried into them.
  XmModule m;
  m.name = "writer test";
  m.tracker = "tests";
  m.channels = 4;
  m.tempo = 5;
  m.bpm = 140;
  m.restart = 1;
  m.patterns.push_back(xm_pattern_make(8, 4));
  XmPattern p = xm_pattern_make(32, 4);
  xm_cell(p, 0, 0) = XmCell{xm_note(4, 0), 1, xm_volume(64), kXmEffectSetVolume, 0x30};  // all five bytes
  xm_cell(p, 1, 1) = XmCell{xm_note(2, 9), 2, 0, 0, 0};
  xm_cell(p, 2, 2) = XmCell{0, 0, xm_volume(10), 0, 0};
  xm_cell(p, 3, 3) = XmCell{kXmKeyOff, 0, 0, 0, 0};
  // Row 31, channel 3 is the last slot of the 32 by 4 pattern, so a writer that drops the tail of
  // a pattern fails the comparison.
  xm_cell(p, 31, 3) = XmCell{0, 0, 0, kXmEffectSpeed, 0x7D};
  m.patterns.push_back(p);
  // The song plays four entries from two patterns, so a mix-up of song length and pattern count
  // shows.
  m.orders = {0, 1, 1, 0};

  XmInstrument narrow;
  narrow.name = "narrow";
  XmSample s8;
  s8.sixteen_bit = false;
  // The jumps between extremes need deltas that wrap: 127 to -128 is -255, stored as 1 in eight
  // bits, and the walk gets back to -128 because 127 + 1 wraps as well.
  s8.data = {0, 127, -128, 127, -1, 0, 55, -55};
  s8.loop = kXmLoopForward;
  // Start 2 plus length 6 ends exactly at the 8 points there are, the furthest a loop may reach.
  s8.loop_start = 2;
  s8.loop_length = 6;
  narrow.samples.push_back(s8);
  narrow.volume_envelope.points = {{0, 0}, {4, 64}, {20, 32}};
  // Index of the last of the three points; the refusal case sets 3, one past it.
  narrow.volume_envelope.sustain = 2;
  narrow.volume_envelope.sustain_on = true;
  m.instruments.push_back(narrow);

  XmInstrument wide;
  wide.name = "wide";
  XmSample s16;
  // sixteen_bit stays at its default here, and the type 0x12 expected below depends on that
  // default meaning 16-bit.
  s16.data = {0, 32767, -32768, 32767, -32768, 1000, -1000, 0, 12345, -12345};
  s16.loop = kXmLoopPingPong;
  s16.loop_start = 3;
  s16.loop_length = 4;
  s16.relative_note = -5;
  wide.samples.push_back(s16);
  m.instruments.push_back(wide);

  XmInstrument empty;
  empty.name = "no samples";
  // Without samples the instrument takes the walk's short path, which demands a bare 29-byte
  // header and no sample data.
  m.instruments.push_back(empty);
  return m;
}

TEST(XmWriterTest, WhatIsWrittenWalksBackToWhatWasDescribed) {
  const XmModule m = sample_module();
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(xm_write(m, &bytes, &error)) << error;
  const WalkedModule w = xm_walk(bytes);
  // The walk returns whatever it had read when it failed, so this has to stop the test before the
  // vectors are indexed.
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.song_length, 4);
  EXPECT_EQ(w.restart, 1);
  EXPECT_EQ(w.channels, 4);
  EXPECT_EQ(w.tempo, 5);
  EXPECT_EQ(w.bpm, 140);
  EXPECT_EQ(w.orders, (std::vector<int>{0, 1, 1, 0}));
  ASSERT_EQ(w.pattern_rows, (std::vector<int>{8, 32}));
  for (std::size_t p = 0; p < m.patterns.size(); ++p)
    for (std::size_t i = 0; i < m.patterns[p].cells.size(); ++i) {
      const XmCell& c = m.patterns[p].cells[i];
      // Slots are compared after unpacking, so the writer is free to pack each one or not. Slot i
      // starts at byte 5 * i: the 128 slots of the second pattern fill 640 bytes.
      const std::uint8_t* got = &w.cells[p][5 * i];
      const std::uint8_t want[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
      ASSERT_EQ(std::memcmp(got, want, 5), 0) << "pattern " << p << " slot " << i;
    }

  ASSERT_EQ(w.samples.size(), 3u);
  ASSERT_EQ(w.samples[0].size(), 1u);
  ASSERT_EQ(w.samples[1].size(), 1u);
  EXPECT_TRUE(w.samples[2].empty());
  const WalkedSample& n = w.samples[0][0];
  EXPECT_EQ(n.values, std::vector<int>(m.instruments[0].samples[0].data.begin(), m.instruments[0].samples[0].data.end()));
  EXPECT_EQ(n.length, 8u);
  EXPECT_EQ(n.loop_start, 2u);
  EXPECT_EQ(n.loop_length, 6u);
  EXPECT_EQ(n.type, 1);
  const WalkedSample& wd = w.samples[1][0];
  EXPECT_EQ(wd.values, std::vector<int>(m.instruments[1].samples[0].data.begin(), m.instruments[1].samples[0].data.end()));
  // 16-bit lengths and loops count bytes.
  EXPECT_EQ(wd.length, 20u);
  EXPECT_EQ(wd.loop_start, 6u);
  EXPECT_EQ(wd.loop_length, 8u);
  // 0x10 marks 16-bit data and the low bits hold the loop kind, here 2 for ping-pong; the 8-bit
  // sample above has only the 1 of a forward loop.
  EXPECT_EQ(wd.type, 0x12);
  EXPECT_EQ(wd.relative_note, -5);
}

TEST(XmWriterTest, LibxmpLoadsWhatItWrites) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(xm_write(sample_module(), &bytes, &error)) << error;
  xmp_context ctx = xmp_create_context();
  ASSERT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())), 0);
  xmp_module_info info;
  // info.mod points into the context's own module, so all reads through it come before the release
  // below.
  xmp_get_module_info(ctx, &info);
  EXPECT_EQ(info.mod->len, 4);
  EXPECT_EQ(info.mod->rst, 1);
  // libxmp keeps one blank pattern of its own after the file's.
  ASSERT_GE(info.mod->pat, 2);
  EXPECT_EQ(info.mod->xxp[0]->rows, 8);
  EXPECT_EQ(info.mod->chn, 4);
  EXPECT_EQ(info.mod->ins, 3);
  // Guards the two xxs reads below, which index the samples of all instruments in one list.
  ASSERT_GE(info.mod->smp, 2);
  EXPECT_EQ(info.mod->xxs[0].len, 8);   // sample points, whatever their width
  EXPECT_EQ(info.mod->xxs[1].len, 10);
  EXPECT_EQ(info.mod->xxp[1]->rows, 32);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
}

struct Broken {
  const char* what;
  // Gets a fresh copy of the valid module and spoils it in one respect, so the refusal can be put
  // down to that alone.
  std::function<void(XmModule&)> breaks;
  const char* reason;  // a part of the error text
};

TEST(XmWriterTest, AModuleOutsideTheFormatsLimitsIsRefused) {
  // Several cases sit just past a limit of the sample module: restart 4 when the orders are 0 to
  // 3, or a loop of 8 from point 3, which ends at 11 in a sample of 10. The loop's limit is in
  // points here, not bytes.
  const std::vector<Broken> cases = {
      {"one channel", [](XmModule& m) { m.channels = 1; }, "channel count"},
      {"33 channels", [](XmModule& m) { m.channels = 33; }, "channel count"},
      {"no song", [](XmModule& m) { m.orders.clear(); }, "song length"},
      {"order of a missing pattern", [](XmModule& m) { m.orders[0] = 7; }, "pattern 7"},
      {"restart past the song", [](XmModule& m) { m.restart = 4; }, "restart"},
      {"tempo 0", [](XmModule& m) { m.tempo = 0; }, "tempo"},
      {"pattern of 257 rows", [](XmModule& m) { m.patterns[0] = xm_pattern_make(257, 4); }, "row count"},
      {"pattern of 0 rows", [](XmModule& m) { m.patterns[0] = xm_pattern_make(0, 4); }, "row count"},
      {"cells missing", [](XmModule& m) { m.patterns[1].cells.pop_back(); }, "cell count"},
      {"note 98", [](XmModule& m) { m.patterns[1].cells[0].note = 98; }, "note"},
      {"instrument 4 of 3", [](XmModule& m) { m.patterns[1].cells[0].instrument = 4; }, "instrument"},
      {"17 samples", [](XmModule& m) { m.instruments[0].samples.resize(17); }, "16 samples"},
      {"8-bit value 128", [](XmModule& m) { m.instruments[0].samples[0].data[1] = 128; }, "8-bit"},
      {"loop past the end", [](XmModule& m) { m.instruments[1].samples[0].loop_length = 8; }, "loop"},
      {"loop of length 0", [](XmModule& m) { m.instruments[1].samples[0].loop_length = 0; }, "loop"},
      {"13 envelope points",
       [](XmModule& m) {
         // Thirteen points at rising times 0 to 12 keep the sustain index 2 valid, leaving the
         // number of points as the thing to refuse.
         m.instruments[0].volume_envelope.points.clear();
         for (int i = 0; i < 13; ++i) m.instruments[0].volume_envelope.points.push_back({static_cast<std::uint16_t>(i), 0});
       },
       "12 envelope"},
      {"sustain past the points", [](XmModule& m) { m.instruments[0].volume_envelope.sustain = 3; }, "sustain"},
      {"fadeout 0x1000", [](XmModule& m) { m.instruments[0].fadeout = 0x1000; }, "fadeout"},
      {"note map to a missing sample", [](XmModule& m) { m.instruments[0].note_sample[40] = 1; }, "note map"},
      {"name of 21 characters", [](XmModule& m) { m.name = std::string(21, 'x'); }, "name"},
  };
  for (const Broken& c : cases) {
    XmModule m = sample_module();
    c.breaks(m);
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(xm_write(m, &bytes, &error)) << c.what;
    // A refusal alone is not enough: the text must name the expected limit, or a case could pass
    // because some other check fired first.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
