#include "platform/sharp_scale.h"

#include <algorithm>
#include <cstring>

void sharp_axis(int src, int dst, SharpAxis& axis) {
  axis.first.resize(static_cast<std::size_t>(dst));
  axis.second.resize(static_cast<std::size_t>(dst));
  axis.weight.resize(static_cast<std::size_t>(dst));
  const int k = std::max(1, (dst + src - 1) / src);
  const std::int64_t inter = static_cast<std::int64_t>(k) * src;  // at least dst
  for (int i = 0; i < dst; ++i) {
    // The linear sample of the k-times picture at the target pixel's centre,
    // u = (i + 1/2) * inter / dst - 1/2, in 1/256 (never negative, as
    // inter >= dst).
    const std::int64_t u = ((2 * i + 1) * inter - dst) * 256 / (2 * static_cast<std::int64_t>(dst));
    const std::int64_t a = std::min<std::int64_t>(u >> 8, inter - 1);
    const std::int64_t b = std::min<std::int64_t>(a + 1, inter - 1);
    const int sa = static_cast<int>(a / k), sb = static_cast<int>(b / k);
    axis.first[i] = sa;
    axis.second[i] = sb;
    axis.weight[i] = sa == sb ? 0 : static_cast<int>(u & 255);
  }
}

void sharp_scaler_setup(SharpScaler& s, int src_w, int src_h, int dst_w, int dst_h) {
  s.src_w = src_w;
  s.src_h = src_h;
  s.dst_w = dst_w;
  s.dst_h = dst_h;
  sharp_axis(src_w, dst_w, s.x);
  sharp_axis(src_h, dst_h, s.y);
  s.whole_rows = std::all_of(s.y.weight.begin(), s.y.weight.end(), [](std::int32_t w) { return w == 0; });
  for (auto& r : s.rows) r.assign(static_cast<std::size_t>(dst_w), 0);
  s.row_of[0] = s.row_of[1] = -1;
}

namespace {

// (a * (256 - w) + b * w) / 256 per 8-bit channel, rounded; exactly a at w 0.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w + 0x800080) >> 8) & 0xFF00FF;
  const std::uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w + 0x008000) >> 8) & 0x00FF00;
  return 0xFF000000u | rb | g;
}

void scale_row_into(const SharpScaler& s, const std::uint8_t* pixels, const std::uint32_t* colours, int sy,
                    std::uint32_t* out) {
  const std::uint8_t* src = pixels + static_cast<std::size_t>(sy) * s.src_w;
  const std::int32_t* a = s.x.first.data();
  const std::int32_t* b = s.x.second.data();
  const std::int32_t* w = s.x.weight.data();
  // Most target pixels lie inside one block: a plain look-up.
  for (int x = 0; x < s.dst_w; ++x) {
    const std::uint32_t c = colours[src[a[x]]];
    out[x] = w[x] == 0 ? c : blend(c, colours[src[b[x]]], static_cast<std::uint32_t>(w[x]));
  }
}

// Source row `sy` scaled across into one of the two row buffers.
const std::uint32_t* scaled_row(SharpScaler& s, const std::uint8_t* pixels, const std::uint32_t* colours, int sy) {
  for (int i = 0; i < 2; ++i)
    if (s.row_of[i] == sy) return s.rows[i].data();
  // Rows come in order: the buffer of the lower row is the one to reuse.
  const int slot = s.row_of[0] < s.row_of[1] ? 0 : 1;
  scale_row_into(s, pixels, colours, sy, s.rows[slot].data());
  s.row_of[slot] = sy;
  return s.rows[slot].data();
}

}  // namespace

void sharp_scale(SharpScaler& s, const std::uint8_t* pixels, const std::uint32_t* colours, std::uint8_t* out,
                 int pitch) {
  s.row_of[0] = s.row_of[1] = -1;  // the picture or the colours may have changed
  const std::size_t row_bytes = static_cast<std::size_t>(s.dst_w) * 4;
  if (s.whole_rows) {
    // No row blends: each source row is scaled once, straight to the target,
    // and copied to the rows below it of the same block.
    for (int y = 0; y < s.dst_h; ++y) {
      auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
      if (y > 0 && s.y.first[y] == s.y.first[y - 1])
        std::memcpy(dst, out + static_cast<std::ptrdiff_t>(y - 1) * pitch, row_bytes);
      else
        scale_row_into(s, pixels, colours, s.y.first[y], dst);
    }
    return;
  }
  for (int y = 0; y < s.dst_h; ++y) {
    auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
    const std::uint32_t* top = scaled_row(s, pixels, colours, s.y.first[y]);
    const std::uint32_t w = static_cast<std::uint32_t>(s.y.weight[y]);
    if (w == 0) {
      std::memcpy(dst, top, row_bytes);
      continue;
    }
    const std::uint32_t* bottom = scaled_row(s, pixels, colours, s.y.second[y]);
    top = scaled_row(s, pixels, colours, s.y.first[y]);  // still held: two rows fit
    for (int x = 0; x < s.dst_w; ++x) dst[x] = blend(top[x], bottom[x], w);
  }
}
