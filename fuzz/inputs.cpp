/*
 * Feeds raw bytes to the GIF decoder, the 3DS reader and scene preparation, and makes the damaged
 * packs for the last of these. Both pack routes go through open_pack_bytes, which copies its input
 * into HeldPack and opens the global PackStream on that copy. input_finish then closes the stream
 * and drops the buffer. edit_pack works on a copy of its own and touches none of this state.
 */
#include "inputs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/scene_prep.h"
#include "image/image.h"
#include "pack/pack.h"
#include "scene/load3ds.h"
#include "scene/scene.h"

namespace {

// The scene's slot in the pack directory.
const PackEntry& scene_entry() { return PackDirectory[2]; }

// The in-memory pack: its bytes must outlive the stream.
std::vector<std::uint8_t> HeldPack;

void open_pack_bytes(std::span<const std::uint8_t> bytes) {
  // The old stream reads straight from HeldPack, so it is closed before assign overwrites or moves
  // those bytes.
  pack_close();
  HeldPack.assign(bytes.begin(), bytes.end());
  // An empty buffer cannot be opened as a memory stream; an empty file can.
  PackStream = HeldPack.empty() ? std::fopen("/dev/null", "rb") : fmemopen(HeldPack.data(), HeldPack.size(), "rb");
  CurrentEntry = -1;
}

std::uint32_t le24(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16;
}

}  // namespace

void input_decode_gif(std::span<const std::uint8_t> bytes) {
  Image* image = gif_decode_bytes(bytes);
  image_free(image);
}

void input_load_3ds(std::span<const std::uint8_t> bytes) {
  // Zeros fill the pack up to the scene entry's offset, so the input's first byte lands where that
  // entry starts.
  std::vector<std::uint8_t> pack(static_cast<std::size_t>(scene_entry().offset), 0);
  pack.insert(pack.end(), bytes.begin(), bytes.end());
  open_pack_bytes(pack);
  Scene* scene = scene_create(640, 160);
  TrackList* tracks = track_list_create();
  if (scene != nullptr && tracks != nullptr) load_3ds("tulm.3ds", scene, tracks);
  input_finish();
}

std::vector<std::uint8_t> edit_pack(std::span<const std::uint8_t> base, std::span<const std::uint8_t> edits) {
  std::vector<std::uint8_t> pack(base.begin(), base.end());
  std::size_t at = 0;
  // The unsigned subtraction cannot wrap, since no step moves at past edits.size().
  while (edits.size() - at >= 5) {
    const std::uint8_t op = edits[at];
    const std::uint32_t raw_offset = le24(&edits[at + 1]);
    const std::size_t count = edits[at + 4];
    at += 5;
    const std::size_t length = pack.size();
    switch (op % 4) {
      case 0: {
        if (length == 0) break;
        const std::size_t offset = raw_offset % length;
        const std::size_t n = std::min({count, edits.size() - at, length - offset});
        std::memcpy(pack.data() + offset, edits.data() + at, n);
        // Skips the payload even where the pack's end cut the copy short: with length 10, offset 8
        // and count 5, two bytes are copied and five skipped.
        at += std::min(count, edits.size() - at);
        break;
      }
      case 1: {
        if (at >= edits.size()) return pack;
        const std::uint8_t value = edits[at++];
        if (length == 0) break;
        const std::size_t offset = raw_offset % length;
        std::memset(pack.data() + offset, value, std::min(count, length - offset));
        break;
      }
      case 2:
        // With length 10, offset 10 keeps everything and 11 wraps to 0, so a cut never lengthens
        // the pack.
        pack.resize(raw_offset % (length + 1));
        break;
      case 3: {
        if (length == 0) break;
        const std::size_t offset = raw_offset % length;
        const std::size_t n = std::min(count, length - offset);
        pack.erase(pack.begin() + static_cast<std::ptrdiff_t>(offset),
                   pack.begin() + static_cast<std::ptrdiff_t>(offset + n));
        break;
      }
    }
  }
  return pack;
}

void input_prepare_scene(std::span<const std::uint8_t> pack) {
  open_pack_bytes(pack);
  prepare_main_scene();
  input_finish();
}

void input_finish() {
  pack_close();
  std::vector<std::uint8_t>().swap(HeldPack);
}

std::vector<std::uint8_t> read_file_bytes(const char* path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  std::uint8_t chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}
