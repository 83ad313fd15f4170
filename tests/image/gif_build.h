// Small GIF files written byte by byte, for tests that need exact control of
// every field and every code.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline void put8(Bytes& b, int v) { b.push_back(static_cast<std::uint8_t>(v)); }
inline void put16(Bytes& b, int v) {
  put8(b, v & 0xFF);
  put8(b, (v >> 8) & 0xFF);
}
inline void put_all(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A palette of `count` entries whose colours tell the entries apart.
inline Bytes test_palette(int count) {
  Bytes p;
  for (int i = 0; i < count; ++i) {
    put8(p, i);
    put8(p, 255 - i);
    put8(p, (i * 37 + 11) & 0xFF);
  }
  return p;
}

// Signature and screen descriptor, then `palette` (the global colour table
// when flags bit 7 is set; the caller makes its size match).
inline Bytes gif_head(std::uint8_t flags, const Bytes& palette, const char* signature = "GIF89a", int aspect = 0) {
  Bytes b(signature, signature + 6);
  put16(b, 320);
  put16(b, 200);
  put8(b, flags);
  put8(b, 0);
  put8(b, aspect);
  put_all(b, palette);
  return b;
}

// A graphic control extension.
inline Bytes gif_control(int packed, int transparent_index) {
  return Bytes{0x21, 0xF9, 4, static_cast<std::uint8_t>(packed), 10, 0, static_cast<std::uint8_t>(transparent_index), 0};
}

// An extension with the given label and data split into sub-blocks.
inline Bytes gif_extension(int label, const std::string& data) {
  Bytes b{0x21, static_cast<std::uint8_t>(label)};
  for (std::size_t at = 0; at < data.size(); at += 255) {
    std::size_t n = std::min<std::size_t>(255, data.size() - at);
    put8(b, static_cast<int>(n));
    b.insert(b.end(), data.begin() + at, data.begin() + at + n);
  }
  put8(b, 0);
  return b;
}

inline Bytes gif_descriptor(int width, int height, std::uint8_t flags = 0) {
  Bytes b{','};
  put16(b, 0);
  put16(b, 0);
  put16(b, width);
  put16(b, height);
  put8(b, flags);
  return b;
}

// Packs codes least-significant bit first, at the width a decoder reads each
// one: the width grows when the next free code reaches 2^width (up to 12 bits)
// and falls back at a clear code.
inline Bytes pack_codes(int min_code_size, const std::vector<int>& codes) {
  const int clear = 1 << min_code_size;
  int size = min_code_size + 1;
  int free_code = clear + 2;
  bool have_previous = false;
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (int code : codes) {
    acc |= static_cast<std::uint32_t>(code) << bits;
    bits += size;
    while (bits >= 8) {
      put8(out, acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
    if (code == clear) {
      size = min_code_size + 1;
      free_code = clear + 2;
      have_previous = false;
    } else if (code == clear + 1) {
      break;
    } else if (!have_previous) {
      have_previous = true;
    } else if (free_code < 4096) {
      ++free_code;
      if (free_code == (1 << size) && size < 12) ++size;
    }
  }
  if (bits > 0) put8(out, acc & 0xFF);
  return out;
}

// Code data as sub-blocks of at most `block` bytes, ended by a 0 block.
inline Bytes sub_blocks(const Bytes& data, std::size_t block = 255) {
  Bytes b;
  for (std::size_t at = 0; at < data.size(); at += block) {
    std::size_t n = std::min(block, data.size() - at);
    put8(b, static_cast<int>(n));
    b.insert(b.end(), data.begin() + at, data.begin() + at + n);
  }
  put8(b, 0);
  return b;
}

// Minimum code size byte, the codes, and the trailer.
inline Bytes gif_codes(int min_code_size, const std::vector<int>& codes) {
  Bytes b;
  put8(b, min_code_size);
  put_all(b, sub_blocks(pack_codes(min_code_size, codes)));
  put8(b, ';');
  return b;
}

// Every pixel sent as a single-character code, after a clear and before the
// end code.
inline std::vector<int> literal_codes(int min_code_size, const Bytes& pixels) {
  std::vector<int> codes{1 << min_code_size};
  for (std::uint8_t p : pixels) codes.push_back(p);
  codes.push_back((1 << min_code_size) + 1);
  return codes;
}

// A whole one-image GIF89a file with a global colour table of 2^bits entries
// and the pixels sent as single characters.
inline Bytes gif_simple(int width, int height, const Bytes& pixels, int bits = 8, std::uint8_t image_flags = 0,
                        const Bytes& extensions = {}) {
  Bytes b = gif_head(static_cast<std::uint8_t>(0x80 | (bits - 1)), test_palette(1 << bits));
  put_all(b, extensions);
  put_all(b, gif_descriptor(width, height, image_flags));
  int min_code_size = bits < 2 ? 2 : bits;
  put_all(b, gif_codes(min_code_size, literal_codes(min_code_size, pixels)));
  return b;
}

// A plain LZW encoder as GIF uses it. When the dictionary is full it either
// sends a clear code (as most encoders do) or goes on with the full
// dictionary, which the format allows.
inline std::vector<int> lzw_encode(int min_code_size, const Bytes& pixels, bool clear_when_full = true) {
  const int clear = 1 << min_code_size;
  std::vector<int> codes{clear};
  if (pixels.empty()) {
    codes.push_back(clear + 1);
    return codes;
  }
  // child[code * 256 + c]: the code of string(code) + c, or 0.
  std::vector<std::uint16_t> child(4096 * 256, 0);
  int next = clear + 2;
  int w = pixels[0];
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    const int c = pixels[i];
    const int known = child[static_cast<std::size_t>(w) * 256 + c];
    if (known != 0) {
      w = known;
      continue;
    }
    codes.push_back(w);
    if (next < 4096) {
      child[static_cast<std::size_t>(w) * 256 + c] = static_cast<std::uint16_t>(next++);
    } else if (clear_when_full) {
      codes.push_back(clear);
      std::fill(child.begin(), child.end(), 0);
      next = clear + 2;
    }
    w = c;
  }
  codes.push_back(w);
  codes.push_back(clear + 1);
  return codes;
}
