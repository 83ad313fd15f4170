#include "show_pack.h"

#include <cstring>

#include "colour/colour.h"
#include "driver/messages.h"
#include "gif_writer.h"
#include "pack/pack.h"
#include "pictures.h"
#include "show_scene.h"

namespace {

bool ends_with(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::vector<std::uint8_t> palette_bytes(const Palette& p) { return {p.begin(), p.end()}; }

}  // namespace

std::vector<OverlayPicture> make_overlay_pictures() {
  Palette show = make_show_palette();
  Canvas background = make_background();
  std::vector<OverlayPicture> out;
  out.push_back({"tulm1.gif", background, show});
  out.push_back({"tulm2.gif", make_foreground(), show});
  out.push_back({"musky.gif", make_sprite_sheet(background), show});
  out.push_back({"clovek.gif", make_figure_sheet(), show});
  return out;
}

std::vector<PackPiece> make_pack_pieces() {
  const Palette show = make_show_palette();
  std::uint8_t* shade = make_shade_table(show.data());
  if (shade == nullptr) fatal_error("tulm.tab: the shade table could not be made\n");
  std::vector<std::uint8_t> tab(shade, shade + 32768);
  mem_free(shade);

  Canvas background = make_background();
  std::vector<PackPiece> pieces;
  for (const PackEntry& e : PackDirectory) {
    std::string name = e.name;
    PackPiece piece{name, {}};
    if (name == "tulm.pal") piece.bytes = palette_bytes(show);
    else if (name == "tulm.tab") piece.bytes = tab;
    else if (name == "tulm.3ds") piece.bytes = make_show_scene_unpadded();
    else if (name == "clovek.gif") piece.bytes = gif_encode(make_figure_sheet(), show);
    else if (name == "musky.gif") piece.bytes = gif_encode(make_sprite_sheet(background), show);
    else if (name == "osk.gif") piece.bytes = gif_encode(make_end_picture(), make_end_palette());
    else if (name == "t1.gif") piece.bytes = gif_encode(make_panel_texture(), show);
    else if (name == "t2.gif") piece.bytes = gif_encode(make_environment_map(), show);
    else if (name == "tulm1.gif") piece.bytes = gif_encode(background, show);
    else if (name == "tulm2.gif") piece.bytes = gif_encode(make_foreground(), show);
    else if (name == "tulm_li1.gif") piece.bytes = gif_encode(make_light_map(), make_light_palette());
    else fatal_error("%s: the generator does not know how to make this entry\n", name.c_str());
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<std::uint8_t> fit_to_slot(const PackPiece& piece, std::size_t slot) {
  const std::size_t size = piece.bytes.size();
  if (size > slot)
    fatal_error("%s: %zu bytes do not fit its slot of %zu bytes\n", piece.name.c_str(), size, slot);
  if (ends_with(piece.name, ".3ds")) return make_show_scene(slot);
  if (size == slot) return piece.bytes;
  if (!ends_with(piece.name, ".gif"))
    fatal_error("%s: %zu bytes leave its slot of %zu bytes part empty\n", piece.name.c_str(), size, slot);
  // Readers stop at the trailer; what follows it is never looked at.
  std::vector<std::uint8_t> out = piece.bytes;
  out.resize(slot, 0);
  return out;
}

std::vector<std::uint8_t> make_pack() {
  std::vector<std::uint8_t> pack;
  pack.reserve(kPackTotalSize);
  std::vector<PackPiece> pieces = make_pack_pieces();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PackEntry& e = PackDirectory[i];
    if (pack.size() != static_cast<std::size_t>(e.offset))
      fatal_error("%s: would start at %zu, the directory puts it at %d\n", e.name, pack.size(), e.offset);
    std::vector<std::uint8_t> bytes = fit_to_slot(pieces[i], static_cast<std::size_t>(e.size));
    pack.insert(pack.end(), bytes.begin(), bytes.end());
  }
  if (pack.size() != static_cast<std::size_t>(kPackTotalSize))
    fatal_error("tulm.dat: %zu bytes, the directory covers %d\n", pack.size(), kPackTotalSize);
  return pack;
}
