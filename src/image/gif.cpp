// GIF decoding (GIF87a and GIF89a, first image only).
//
// The file is held in memory whole. The header, extension and descriptor
// parsing goes through a reader that stops at the file's last byte; the image
// data sub-blocks are joined into one code stream which the LZW decoder reads
// with two or three byte loads per code, never past its end.

#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "image/gif_internal.h"
#include "image/image.h"
#include "pack/pack.h"

GifDecoderState GifDecoder;

namespace {

constexpr const char* kTruncated = "corrupt GIF file (unblock)";
constexpr const char* kNoMemory = "not enough memory to read gif file";

// Zero bytes after the unblocked data, so the three-byte load of the last
// code stays inside the buffer.
constexpr std::size_t kCodePadding = 4;

struct ByteReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

std::uint8_t take(ByteReader& r) {
  if (r.pos >= r.size) fatal_error("%s", kTruncated);
  return r.data[r.pos++];
}

std::uint16_t take16(ByteReader& r) {
  std::uint16_t lo = take(r);
  return static_cast<std::uint16_t>(lo | take(r) << 8);
}

void skip(ByteReader& r, std::size_t n) {
  if (n > r.size - r.pos) fatal_error("%s", kTruncated);
  r.pos += n;
}

void skip_sub_blocks(ByteReader& r) {
  for (std::uint8_t n = take(r); n != 0; n = take(r)) skip(r, n);
}

// Reads `count` RGB triples.
void take_colour_table(ByteReader& r, int count, std::uint8_t* palette) {
  skip(r, static_cast<std::size_t>(count) * 3);
  std::memcpy(palette, r.data + r.pos - count * 3, static_cast<std::size_t>(count) * 3);
}

// Interlaced rows: pass 1 every 8th row from 0, pass 2 every 8th from 4,
// pass 3 every 4th from 2, pass 4 every 2nd from 1.
constexpr std::int32_t kPassStart[4] = {0, 4, 2, 1};
constexpr std::int32_t kPassStep[4] = {8, 8, 4, 2};

// Where the rows go while the decoder writes pixels. Past the last row `row`
// is null and pixels are dropped; y stays at `height` so no count can grow
// without bound however much data follows.
struct PixelSink {
  std::uint8_t* pixels;
  std::size_t width;
  std::int32_t height;
  bool interlaced;
  std::size_t x;
  std::int32_t y;
  std::int32_t pass;
  std::uint8_t* row;
};

void next_row(PixelSink& s) {
  if (!s.interlaced) {
    if (s.y < s.height) ++s.y;
  } else {
    s.y += kPassStep[s.pass];
    // A pass whose first row lies below the picture has no rows at all
    // (pictures under 5 rows high), so it is passed over.
    while (s.y >= s.height && s.pass < 3) {
      ++s.pass;
      s.y = kPassStart[s.pass];
    }
    s.y = std::min(s.y, s.height);
  }
  s.row = s.y < s.height ? s.pixels + static_cast<std::size_t>(s.y) * s.width : nullptr;
}

// Writes the string [from, from + n) at the current position, row by row.
inline void emit(PixelSink& s, const std::uint8_t* from, std::size_t n) {
  while (n != 0) {
    std::size_t k = std::min(n, s.width - s.x);
    if (s.row != nullptr) {
      std::uint8_t* to = s.row + s.x;
      for (std::size_t i = 0; i < k; ++i) to[i] = from[i];
    }
    s.x += k;
    from += k;
    n -= k;
    if (s.x == s.width) {
      s.x = 0;
      next_row(s);
    }
  }
}

inline void emit_one(PixelSink& s, std::uint8_t c) {
  if (s.x + 1 < s.width && s.row != nullptr) {
    s.row[s.x++] = c;
  } else {
    emit(s, &c, 1);
  }
}

// Joins the data sub-blocks that follow the minimum code size byte into
// `out`. Returns the bytes joined.
std::size_t unblock(ByteReader& r, std::uint8_t* out) {
  std::size_t joined = 0;
  for (std::uint8_t n = take(r); n != 0; n = take(r)) {
    if (n > r.size - r.pos) fatal_error("%s", kTruncated);
    std::memcpy(out + joined, r.data + r.pos, n);
    r.pos += n;
    joined += n;
  }
  return joined;
}

// The LZW decoding loop over the joined code stream. Codes below `clear` are
// single characters; `colour_mask` keeps every pixel inside the palette.
void lzw_decode(const std::uint8_t* codes, std::size_t code_bytes, int min_code_size, int colour_mask,
                PixelSink& sink) {
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  const int first_free = clear + 2;
  const int initial_size = min_code_size + 1;

  int code_size = initial_size;
  int limit = 1 << code_size;
  std::uint32_t read_mask = static_cast<std::uint32_t>(limit - 1);
  int free_code = first_free;
  int previous = -1;  // none: the next code must be a single character
  std::uint8_t last = 0;

  const std::uint64_t bit_end = static_cast<std::uint64_t>(code_bytes) * 8;
  std::uint64_t p = 0;
  std::uint16_t* const prefix = GifDecoder.prefix.data();
  std::uint8_t* const suffix = GifDecoder.suffix.data();
  std::uint8_t* const stack_end = GifDecoder.stack.data() + kGifStackSize;

  for (;;) {
    if (p + static_cast<std::uint64_t>(code_size) > bit_end) fatal_error("%s", kTruncated);
    const std::size_t at = static_cast<std::size_t>(p >> 3);
    std::uint32_t v = codes[at] | static_cast<std::uint32_t>(codes[at + 1]) << 8;
    if (code_size > 7) v |= static_cast<std::uint32_t>(codes[at + 2]) << 16;
    int code = static_cast<int>((v >> (p & 7)) & read_mask);
    p += static_cast<std::uint64_t>(code_size);

    if (code == end) break;
    if (code == clear) {
      code_size = initial_size;
      limit = 1 << code_size;
      read_mask = static_cast<std::uint32_t>(limit - 1);
      free_code = first_free;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      // After a clear (or at the start) the dictionary holds only the
      // single characters.
      if (code >= clear) fatal_error("%s", kTruncated);
      last = static_cast<std::uint8_t>(code & colour_mask);
      emit_one(sink, last);
      previous = code;
      continue;
    }

    const int incoming = code;
    std::uint8_t* top = stack_end;
    if (code >= free_code) {
      // Only the code about to be added can be used before it exists: it
      // is the previous string plus that string's first character.
      if (code > free_code) fatal_error("%s", kTruncated);
      *--top = last;
      code = previous;
    }
    // prefix[c] < c for every entry ever written, so this walk ends.
    while (code >= clear) {
      *--top = suffix[code];
      code = prefix[code];
    }
    last = static_cast<std::uint8_t>(code & colour_mask);
    *--top = last;
    const std::size_t length = static_cast<std::size_t>(stack_end - top);
    if (length == 1) {
      emit_one(sink, last);
    } else {
      if (length > static_cast<std::size_t>(kGifOutCountWarn)) format_message("\nCorrupt GIF file (OutCount)!\n");
      emit(sink, top, length);
    }

    if (free_code < kGifMaxCodes) {
      suffix[free_code] = last;
      prefix[free_code] = static_cast<std::uint16_t>(previous);
      ++free_code;
      if (free_code == limit && code_size < 12) {
        ++code_size;
        limit <<= 1;
        read_mask = static_cast<std::uint32_t>(limit - 1);
      }
    }
    previous = incoming;
  }

  GifDecoder.bit_position = p;
  GifDecoder.stack_count = 0;
}

}  // namespace

Image* image_new() {
  Image* image = static_cast<Image*>(mem_alloc(sizeof(Image)));
  if (image != nullptr) {
    *image = Image{};
    image->transparent = -1;
  }
  return image;
}

void image_free(Image* image) {
  if (image == nullptr) return;
  mem_free(image->palette);
  mem_free(image->pixels);
  mem_free(image);
}

Image* gif_decode_bytes(std::span<const std::uint8_t> file) {
  GifDecoder.bit_position = 0;
  GifDecoder.column = 0;
  GifDecoder.row = 0;
  GifDecoder.pass = 0;
  GifDecoder.stack_count = 0;

  ByteReader r{file.data(), file.size(), 0};
  if (file.size() < 6 ||
      (std::memcmp(file.data(), "GIF87a", 6) != 0 && std::memcmp(file.data(), "GIF89a", 6) != 0)) {
    fatal_error("not a GIF file");
  }
  r.pos = 6;

  take16(r);  // screen width, not used
  take16(r);  // screen height, not used
  const std::uint8_t screen_flags = take(r);
  take(r);  // background index, not used
  if (take(r) != 0) fatal_error("corrupt GIF file (bad screen descriptor)");
  int colour_count = 1 << ((screen_flags & 7) + 1);

  // A file without a global colour table has a black one.
  std::uint8_t colours[256 * 3] = {};
  if (screen_flags & 0x80) take_colour_table(r, colour_count, colours);

  int transparent = -1;
  for (std::uint8_t c = take(r); c != ','; c = take(r)) {
    format_message("EXTENSION CHARACTER: %x\n", c);
    if (c != '!') fatal_error("corrupt GIF89a file");
    const std::uint8_t label = take(r);
    if (label == 0x01 || label == 0xFE || label == 0xFF) {
      skip_sub_blocks(r);
    } else if (label == 0xF9) {
      const std::uint8_t block_size = take(r);
      const std::size_t data_at = r.pos;
      const std::uint8_t packed = take(r);
      if (packed & 1) {
        r.pos = data_at + 3;
        transparent = take(r);
        format_message("transparency index: %i\n", transparent);
      }
      r.pos = data_at;
      skip(r, block_size);
      skip_sub_blocks(r);
    } else {
      fatal_error("invalid GIF89 extension");
    }
  }

  take16(r);  // left, not used
  take16(r);  // top, not used
  const int width = take16(r);
  const int height = take16(r);
  const std::uint8_t image_flags = take(r);
  if (width == 0 || height == 0 || static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kGifMaxPixels)
    fatal_error("corrupt GIF file (bad image descriptor)");
  if (image_flags & 0x80) {
    // A local colour table replaces the global one for this picture.
    colour_count = 1 << ((image_flags & 7) + 1);
    take_colour_table(r, colour_count, colours);
  }

  Image* image = image_new();
  if (image == nullptr) fatal_error("%s", kNoMemory);
  const std::size_t pixel_count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  image->palette = static_cast<std::uint8_t*>(mem_alloc_tagged(static_cast<std::size_t>(colour_count) * 3, "palette"));
  image->pixels = static_cast<std::uint8_t*>(mem_alloc_tagged(pixel_count, "bitmap"));
  if (image->palette == nullptr || image->pixels == nullptr) fatal_error("%s", kNoMemory);
  std::memcpy(image->palette, colours, static_cast<std::size_t>(colour_count) * 3);
  image->format = 1;
  image->height = height;
  image->width = width;
  image->colour_count = colour_count;
  image->transparent = transparent;

  const int min_code_size = take(r);
  if (min_code_size < 2 || min_code_size > 8) fatal_error("corrupt GIF file (bad code size)");

  // The joined data is never longer than the file it comes from.
  auto* codes = static_cast<std::uint8_t*>(mem_alloc_tagged(file.size() + kCodePadding, "temp2"));
  if (codes == nullptr) fatal_error("%s", kNoMemory);
  const std::size_t code_bytes = unblock(r, codes);
  std::memset(codes + code_bytes, 0, kCodePadding);

  PixelSink sink{image->pixels, static_cast<std::size_t>(width), height, (image_flags & 0x40) != 0, 0, 0, 0,
                 image->pixels};
  lzw_decode(codes, code_bytes, min_code_size, colour_count - 1, sink);
  mem_free(codes);

  GifDecoder.column = static_cast<std::int32_t>(sink.x);
  GifDecoder.row = sink.y;
  GifDecoder.pass = sink.pass;
  return image;
}

Image* gif_decode(std::FILE* stream) {
  pack_seek(stream, 0, 2);
  const long size = pack_tell(stream);
  pack_seek(stream, 0, 0);
  if (size < 0) fatal_error("GIF data read failed");
  auto* file = static_cast<std::uint8_t*>(mem_alloc_tagged(static_cast<std::size_t>(size), "temp"));
  if (file == nullptr) fatal_error("%s", kNoMemory);
  if (pack_read(file, static_cast<std::size_t>(size), stream) != static_cast<std::size_t>(size)) {
    fatal_error("GIF data read failed");
  }
  Image* image = gif_decode_bytes(std::span<const std::uint8_t>(file, static_cast<std::size_t>(size)));
  mem_free(file);
  return image;
}

Image* load_image(const char* name) {
  char entry[128];
  std::snprintf(entry, sizeof entry, "%s", name != nullptr ? name : "");
  format_message("[%s]", entry);
  std::FILE* stream = pack_open(entry, "rb");
  if (stream == nullptr) {
    format_message("file not found\n");
    return nullptr;
  }
  Image* image = gif_decode(stream);
  pack_close_entry(stream);
  return image;
}
