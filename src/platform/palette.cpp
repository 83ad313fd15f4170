// The palette shadow both display backends keep (palette.h).
#include "platform/palette.h"

#include "platform/video.h"

std::array<std::uint8_t, 768> ShadowPalette{};
std::array<std::uint8_t, 768> DisplayedPalette{};

namespace {

bool ShadowDirty = false;

void upload_shadow() {
  DisplayedPalette = ShadowPalette;
  ShadowDirty = false;
  palette_to_display();
}

}  // namespace

void palette_reset() {
  ShadowPalette.fill(0);
  DisplayedPalette.fill(0);
  ShadowDirty = false;
}

void set_palette(const std::uint8_t* palette) {
  for (int i = 0; i < 768; ++i) ShadowPalette[i] = static_cast<std::uint8_t>(palette[i] >> 2);
  upload_shadow();
}

void set_palette_entry(int index, int r, int g, int b) {
  // The old DAC took 8-bit port writes of which it kept 6 bits.
  std::uint8_t* e = &ShadowPalette[3 * (index & 0xFF)];
  e[0] = static_cast<std::uint8_t>(r & 0x3F);
  e[1] = static_cast<std::uint8_t>(g & 0x3F);
  e[2] = static_cast<std::uint8_t>(b & 0x3F);
  ShadowDirty = true;
}

void flush_palette() {
  if (ShadowDirty) upload_shadow();
}

const std::uint8_t* displayed_palette() { return DisplayedPalette.data(); }
