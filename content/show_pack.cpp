/*
 * Builds the show's data pack by walking PackDirectory, generating the bytes for each entry by
 * name and passing them to pack_assemble in directory order. The form of the scene's nodes is
 * global state, chosen by trial before the scene is built and relied on again when the scene is
 * rebuilt to its slot's length. Unknown names and sizes that don't fit go to fatal_error. A
 * separate path hands out four of the pictures as unencoded canvases with their palette.
 */
#include "show_pack.h"

#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "colour/colour.h"
#include "gif_writer.h"
#include "pack/pack.h"
#include "pack/pack_writer.h"
#include "pictures.h"
#include "show_scene.h"

namespace {

// The length test comes first because the subtraction would wrap round for a string shorter than
// the tail.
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

// Builds the scene in each form in turn and keeps the first that fits. With a slot of 1000 bytes,
// sizes of 1000 or up to 994 pass, while 995 to 999 leave a gap too small to fill. The chosen form
// stays set in TdsObjectNodeForm for later builds.
TdsNodeForm choose_scene_node_form() {
  const std::size_t slot = static_cast<std::size_t>(PackDirectory[pack_entry_index("tulm.3ds")].size);
  for (TdsNodeForm form : {TdsNodeForm::kFull, TdsNodeForm::kPlaced, TdsNodeForm::kNamed}) {
    TdsObjectNodeForm = form;
    const std::size_t size = make_show_scene_unpadded().size();
    // A gap must hold at least the padding chunk's header.
    if (size == slot || size + 6 <= slot) return form;
  }
  // The last resort is taken without measuring it; fit_to_slot still checks the size.
  TdsObjectNodeForm = TdsNodeForm::kNone;
  return TdsNodeForm::kNone;
}

std::vector<PackPiece> make_pack_pieces() {
  choose_scene_node_form();
  const Palette show = make_show_palette();
  std::uint8_t* shade = make_shade_table(show.data());
  if (shade == nullptr) fatal_error("tulm.tab: the shade table could not be made\n");
  // Copied into a vector so the table's own buffer can be freed at once.
  std::vector<std::uint8_t> tab(shade, shade + 32768);
  mem_free(shade);

  Canvas background = make_background();
  std::vector<PackPiece> pieces;
  // Pieces keep the directory's order, which lets make_pack pair them with slots by index.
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

// Only GIFs may be padded with zeros here; a scene is rebuilt to the slot's length, and anything
// else must match it exactly.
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
  std::vector<PackPiece> pieces = make_pack_pieces();
  // Checked before the loop, which uses one index for the pieces, the directory and the contents.
  if (pieces.size() != static_cast<std::size_t>(kPackEntryCount))
    fatal_error("tulm.dat: %zu entries made, the directory has %d\n", pieces.size(), kPackEntryCount);
  PackContents contents;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The scene fills its slot with a padding chunk inside its main chunk, so
    // the file stays one chunk as long as its slot; the others are padded by
    // the pack writer.
    if (pieces[i].name == "tulm.3ds")
      contents[i] = fit_to_slot(pieces[i], static_cast<std::size_t>(PackDirectory[i].size));
    else
      contents[i] = std::move(pieces[i].bytes);
  }
  return pack_assemble(contents);
}
