// The content generator: writes the show's resource pack "tulm.dat".
//
//   tulm_content <output path> [--report]
//
// The file is written to a temporary file beside the output and renamed
// into place, so a failed run never leaves a half-written pack. With
// --report it prints each entry's size against its slot and the mean colour
// error of the overlay pictures after remapping to the show palette.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "colour/colour.h"
#include "pack/pack.h"
#include "pack/pack_writer.h"
#include "show_pack.h"
#include "show_palette.h"

namespace {

const char* form_name(TdsNodeForm form) {
  switch (form) {
    case TdsNodeForm::kFull: return "full (node number, pivot, still position, rotation and scale keys)";
    case TdsNodeForm::kPlaced: return "placed (header, and still keys only where a mesh's frame is not the world's)";
    case TdsNodeForm::kNamed: return "named (the node header alone)";
    case TdsNodeForm::kNone: return "none";
  }
  return "?";
}

void report(const std::vector<PackPiece>& pieces) {
  std::printf("scene object nodes: %s\n", form_name(TdsObjectNodeForm));
  std::printf("%-14s %8s %8s %8s\n", "entry", "size", "slot", "spare");
  for (std::size_t i = 0; i < pieces.size(); ++i)
    std::printf("%-14s %8zu %8d %8ld\n", pieces[i].name.c_str(), pieces[i].bytes.size(), PackDirectory[i].size,
                static_cast<long>(PackDirectory[i].size) - static_cast<long>(pieces[i].bytes.size()));
  Palette show = make_show_palette();
  for (const OverlayPicture& o : make_overlay_pictures()) {
    int remap[256];
    for (int k = 0; k < 256; ++k)
      remap[k] = find_nearest_colour(show.data(), o.palette[k * 3], o.palette[k * 3 + 1], o.palette[k * 3 + 2]);
    double total = 0;
    for (std::uint8_t p : o.picture.pixels) {
      double dr = o.palette[p * 3] - show[remap[p] * 3];
      double dg = o.palette[p * 3 + 1] - show[remap[p] * 3 + 1];
      double db = o.palette[p * 3 + 2] - show[remap[p] * 3 + 2];
      total += std::sqrt(dr * dr + dg * dg + db * db);
    }
    std::printf("%-14s mean colour error after remapping: %.3f\n", o.name, total / o.picture.pixels.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--report") != 0)) {
    std::fprintf(stderr, "usage: %s <output path> [--report]\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  std::vector<std::uint8_t> pack = make_pack();
  const std::string failure = write_file_atomically(path, pack);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  if (argc == 3) report(make_pack_pieces());
  return 0;
}
