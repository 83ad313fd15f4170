#include "image/gif_writer.h"

#include <algorithm>
#include <cstddef>

#include "base/messages.h"
#include "image/gif_writer_internal.h"

namespace {

constexpr int kMaxCodes = 4096;

struct BitWriter {
  std::vector<std::uint8_t> bytes;
  std::uint32_t accumulator = 0;
  int bits = 0;
};

void put_code(BitWriter& w, int code, int size) {
  w.accumulator |= static_cast<std::uint32_t>(code) << w.bits;
  w.bits += size;
  while (w.bits >= 8) {
    w.bytes.push_back(static_cast<std::uint8_t>(w.accumulator & 0xFF));
    w.accumulator >>= 8;
    w.bits -= 8;
  }
}

void flush_bits(BitWriter& w) {
  if (w.bits > 0) w.bytes.push_back(static_cast<std::uint8_t>(w.accumulator & 0xFF));
  w.accumulator = 0;
  w.bits = 0;
}

void put_u16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

int gif_colour_bits(int colours) {
  int bits = 1;
  while (bits < 8 && (1 << bits) < colours) ++bits;
  return bits;
}

std::vector<std::uint8_t> gif_lzw_compress(std::span<const std::uint8_t> indices, int min_code_size) {
  const int clear_code = 1 << min_code_size;
  const int end_code = clear_code + 1;
  const int first_free = clear_code + 2;
  // The dictionary as a trie: child[code * 256 + byte] is the code of the
  // string `code` followed by `byte`, or 0 when there is none yet (0 is never
  // a valid child, since children start at first_free).
  std::vector<std::uint16_t> child(static_cast<std::size_t>(kMaxCodes) * 256, 0);
  BitWriter w;
  int code_size = min_code_size + 1;
  int next_code = first_free;

  put_code(w, clear_code, code_size);
  if (indices.empty()) {
    put_code(w, end_code, code_size);
    flush_bits(w);
    return w.bytes;
  }

  int current = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    int byte = indices[i];
    std::uint16_t& link = child[static_cast<std::size_t>(current) * 256 + byte];
    if (link != 0) {
      current = link;
      continue;
    }
    put_code(w, current, code_size);
    if (next_code < kMaxCodes) {
      link = static_cast<std::uint16_t>(next_code);
      // The decoder adds its entries one code later than we do, so it widens
      // its codes when it has assigned the code equal to 2^size; the first
      // wider code we write follows the output that assigned 2^size.
      if (next_code == (1 << code_size) && code_size < 12) ++code_size;
      ++next_code;
    } else {
      // Dictionary full: start afresh so that it follows the picture.
      put_code(w, clear_code, code_size);
      std::fill(child.begin(), child.end(), 0);
      code_size = min_code_size + 1;
      next_code = first_free;
    }
    current = byte;
  }
  put_code(w, current, code_size);
  put_code(w, end_code, code_size);
  flush_bits(w);
  return w.bytes;
}

std::vector<std::uint8_t> gif_encode_indexed(int width, int height, std::span<const std::uint8_t> pixels,
                                             std::span<const std::uint8_t> palette) {
  const int colours = static_cast<int>(palette.size() / 3);
  const int bits = gif_colour_bits(colours);
  if (width < 1 || height < 1 || width > 65535 || height > 65535 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
      palette.size() != static_cast<std::size_t>(3) << bits)
    fatal_error("GIF encoder: a %dx%d picture of %zu pixels with a palette of %zu bytes\n", width, height,
                pixels.size(), palette.size());
  std::vector<std::uint8_t> out;
  for (char ch : {'G', 'I', 'F', '8', '9', 'a'}) out.push_back(static_cast<std::uint8_t>(ch));
  put_u16(out, width);
  put_u16(out, height);
  // A global table of 2^bits entries; 8-bit colour resolution.
  out.push_back(static_cast<std::uint8_t>(0xF0 | (bits - 1)));
  out.push_back(0);  // background index
  out.push_back(0);  // aspect: none
  out.insert(out.end(), palette.begin(), palette.end());

  out.push_back(',');
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, width);
  put_u16(out, height);
  out.push_back(0);  // no local table, not interlaced

  // GIF's smallest code size is 2, also for two colours.
  const int min_code_size = std::max(2, bits);
  out.push_back(static_cast<std::uint8_t>(min_code_size));
  std::vector<std::uint8_t> data = gif_lzw_compress(pixels, min_code_size);
  for (std::size_t at = 0; at < data.size(); at += 255) {
    std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);  // end of image data
  out.push_back(';');
  return out;
}
