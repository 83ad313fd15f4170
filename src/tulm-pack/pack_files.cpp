// build, list and extract.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/messages.h"
#include "base/options.h"
#include "colour/colour.h"
#include "driver/data_folder.h"
#include "image/image.h"
#include "pack/pack.h"
#include "pack/pack_writer.h"
#include "scene/load3ds.h"
#include "scene/scene.h"
#include "tulm-pack/pack_tool.h"
#include "tulm-pack/picture_import.h"

namespace {

std::string size_text(std::size_t n) { return std::to_string(n) + " bytes"; }

// A pack file read whole, or false after reporting why.
bool read_pack(const std::string& path, std::vector<std::uint8_t>& pack) {
  std::string error;
  if (!read_whole_file(path, pack, error)) {
    pack_error(path + " " + error);
    return false;
  }
  if (pack.size() < static_cast<std::size_t>(kPackTotalSize)) {
    pack_error(path + " is not a whole pack: it holds " + size_text(pack.size()) + " of the " +
               std::to_string(kPackTotalSize) + " its entries cover");
    return false;
  }
  return true;
}

// The pictures of the pack's colour entries (textures and overlays; not the
// end picture, which has its own palette, nor the light map) from which
// --make-palette makes the palette: those to be made from other formats, and
// the GIFs of the others.
std::vector<RgbaPicture> palette_pictures(const PackContents& contents,
                                          const std::vector<std::pair<int, RgbaPicture>>& pictures) {
  std::vector<RgbaPicture> out;
  for (int i = 0; i < kPackEntryCount; ++i) {
    const std::string_view name = PackDirectory[i].name;
    if (pack_entry_kind(i) != PackKind::kPicture || name == "osk.gif" || name == "tulm_li1.gif") continue;
    bool made = false;
    for (const auto& [index, picture] : pictures)
      if (index == i) out.push_back(picture), made = true;
    RgbaPicture read;
    std::string ignored;
    if (!made && read_picture_bytes(contents[i], read, ignored)) out.push_back(std::move(read));
  }
  return out;
}

// Makes the GIFs of `pictures` for the pack's palette, saying what each
// became; false when one cannot be made to fit.
bool make_pictures(PackContents& contents, const std::vector<std::pair<int, RgbaPicture>>& pictures,
                   const PictureOptions& options) {
  bool all = true;
  for (const auto& [index, picture] : pictures) {
    PictureImport made =
        import_picture(picture, PackDirectory[index].name, std::span<const std::uint8_t, 768>(contents[0].data(), 768), options);
    if (made.ok) {
      std::printf("%s: %s\n", kToolName, made.message.c_str());
      contents[static_cast<std::size_t>(index)] = std::move(made.gif);
    } else {
      pack_error(made.message);
      all = false;
    }
  }
  return all;
}

std::string default_base() {
  const std::filesystem::path dir = find_data_folder("", TULM_DATA_DIR_FROM_PROGRAM);
  if (dir.empty()) return {};
  return (dir / "tulm.dat").string();
}

}  // namespace

int pack_build(const std::vector<std::string>& args) {
  std::string out, base;
  bool base_given = false, make_palette_wanted = false, make_shade_wanted = false;
  std::vector<std::pair<std::string, std::string>> named;
  PictureOptions picture_options;
  std::vector<std::pair<int, RgbaPicture>> pictures;  // entries to be made from pictures of any format
  constexpr OptionSpec kBuildOptions[] = {
      {"out", 'o', OptionValue::Required},
      {"base", 0, OptionValue::Required},
      {"make-palette", 0, OptionValue::None},
      {"make-shade-table", 0, OptionValue::None},
      {"fit", 0, OptionValue::Required},
  };
  OptionScan scan = option_scan(kToolName, "build: ", kBuildOptions, args);
  for (ScannedWord w; option_next(scan, w);) {
    if (option_is(w, "out")) {
      out = w.value;
    } else if (option_is(w, "base")) {
      base = w.value;
      base_given = true;
    } else if (option_is(w, "make-palette")) {
      make_palette_wanted = make_shade_wanted = true;
    } else if (option_is(w, "make-shade-table")) {
      make_shade_wanted = true;
    } else if (option_is(w, "fit")) {
      if (w.value != "crop" && w.value != "bars") usage_error(scan, "--fit takes crop or bars, not '" + w.value + "'");
      picture_options.fit = w.value == "crop" ? PictureFit::kCrop : PictureFit::kBars;
    } else {
      const std::string& a = w.text;
      const std::size_t eq = a.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == a.size()) usage_error(scan, a + " is not NAME=FILE");
      named.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    }
  }
  if (out.empty()) usage_error(scan, "no --out FILE given");

  PackContents contents;
  std::array<bool, kPackEntryCount> given{};
  bool refused = false;
  // Entries that are made rather than named count as given.
  for (const auto& [name, file] : named) {
    const int index = pack_entry_index(name);
    if ((index == 0 && make_palette_wanted) || (index == 1 && make_shade_wanted)) {
      pack_error(std::string(PackDirectory[index].name) + ": named (" + file + ") and also to be made by " +
                 (index == 0 ? "--make-palette" : "--make-shade-table"));
      refused = true;
    }
  }
  if (make_shade_wanted) {
    given[1] = true;
    contents[1].assign(static_cast<std::size_t>(PackDirectory[1].size), 0);
  }
  for (const auto& [name, file] : named) {
    const int index = pack_entry_index(name);
    if (index < 0) {
      std::string known;
      for (const PackEntry& e : PackDirectory) known += std::string(known.empty() ? "" : ", ") + e.name;
      pack_error(name + ": no such entry (" + file + " not used); the entries are " + known);
      refused = true;
      continue;
    }
    const PackEntry& e = PackDirectory[index];
    const std::string slot = "the slot holds " + size_text(static_cast<std::size_t>(e.size));
    if (given[index]) {
      pack_error(std::string(e.name) + ": named twice (" + file + ")");
      refused = true;
      continue;
    }
    given[index] = true;
    // A file far larger than any slot is refused without reading it whole.
    std::error_code ec;
    const std::uintmax_t file_size = std::filesystem::is_regular_file(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    const bool picture = pack_entry_kind(index) == PackKind::kPicture;
    if (!ec && !picture && file_size > static_cast<std::uintmax_t>(kPackTotalSize)) {
      pack_error(std::string(e.name) + ": " + file + " (" + std::to_string(file_size) + " bytes; " + slot +
                 ") is larger than the slot");
      refused = true;
      continue;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!read_whole_file(file, bytes, error) || std::filesystem::is_directory(file)) {
      pack_error(std::string(e.name) + ": " + file + " " + (error.empty() ? "is a folder" : error) + " (" + slot + ")");
      refused = true;
      continue;
    }
    // A picture that is not already a GIF of the entry's size that fits is
    // made into one once the palette is known.
    if (picture && !gif_fits_entry(e.name, bytes, static_cast<std::size_t>(e.size))) {
      RgbaPicture read;
      std::string unreadable;
      if (!read_picture_file(file, read, unreadable)) {
        pack_error(std::string(e.name) + ": " + file + " (" + size_text(bytes.size()) + "; " + slot +
                   ") cannot be read as a picture: " + unreadable);
        refused = true;
        continue;
      }
      pictures.emplace_back(index, std::move(read));
      continue;
    }
    const std::string why = pack_refusal(index, bytes);
    if (!why.empty()) {
      pack_error(std::string(e.name) + ": " + file + " (" + size_text(bytes.size()) + "; " + slot + ") " + why);
      refused = true;
      continue;
    }
    contents[index] = std::move(bytes);
  }

  bool need_base = false;
  for (bool g : given) need_base = need_base || !g;
  if (need_base && !refused) {
    if (!base_given) base = default_base();
    if (base.empty()) {
      pack_error("build: no base pack found for the entries not named; give --base PACK or name all " +
                 std::to_string(kPackEntryCount) + " entries");
      return kStatusRefused;
    }
    std::vector<std::uint8_t> pack;
    if (!read_pack(base, pack)) return kStatusRefused;
    for (int i = 0; i < kPackEntryCount; ++i) {
      if (given[i]) continue;
      std::span<const std::uint8_t> slot = pack_slot(pack, i);
      const PackContentEnd end = pack_content_end(i, slot);
      contents[i].assign(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(end.length));
      const std::string why = pack_refusal(i, contents[i]);
      if (!why.empty()) {
        pack_error(std::string(PackDirectory[i].name) + " of the base pack " + base + " " + why);
        refused = true;
      }
    }
  }
  if (refused) {
    pack_error("nothing written");
    return kStatusRefused;
  }
  if (make_palette_wanted) contents[0] = make_pack_palette(palette_pictures(contents, pictures));
  if (!make_pictures(contents, pictures, picture_options)) {
    pack_error("nothing written");
    return kStatusRefused;
  }
  if (make_shade_wanted) {
    std::uint8_t* shade = make_shade_table(contents[0].data());
    if (shade == nullptr) {
      pack_error("--make-shade-table: not enough memory; nothing written");
      return kStatusRefused;
    }
    contents[1].assign(shade, shade + PackDirectory[1].size);
    std::free(shade);
  }
  const std::vector<std::uint8_t> pack = pack_assemble(contents);
  const std::string failure = write_file_atomically(out, pack);
  if (!failure.empty()) {
    pack_error(failure + "; nothing written");
    return kStatusRefused;
  }
  return kStatusGood;
}

namespace {

std::string picture_summary(std::span<const std::uint8_t> slot) {
  const Contained c = run_contained([&] {
    Image* image = gif_decode_bytes(slot);
    std::set<int> used(image->pixels, image->pixels + static_cast<std::size_t>(image->width) * image->height);
    contained_emit(std::to_string(image->width) + "x" + std::to_string(image->height) + ", " +
                   std::to_string(image->colour_count) + " colours in its palette, " + std::to_string(used.size()) +
                   " used" + (image->transparent >= 0 ? ", transparent " + std::to_string(image->transparent) : ""));
    image_free(image);
  });
  if (c.finished && !c.lines.empty()) return c.lines[0];
  if (c.stopped) return "unreadable: " + c.message;
  return "unreadable: the reader crashed";
}

std::string scene_summary(std::span<const std::uint8_t> bytes) {
  const Contained c = run_contained([&] {
    Scene* scene = scene_create(640, 160);
    TrackList* tracks = track_list_create();
    load_3ds_memory(bytes, scene, tracks);
    long faces = 0, vertices = 0;
    for (int i = 0; i < scene->mesh_count; ++i) {
      faces += scene->meshes[i]->face_count;
      vertices += scene->meshes[i]->vertex_count;
    }
    long keys = 0;
    for (int i = 0; i < tracks->track_count; ++i)
      for (int k = 0; k < 2; ++k)
        for (const PositionKey* p = k ? tracks->tracks[i]->target_keys : tracks->tracks[i]->position_keys; p;
             p = p->next)
          ++keys;
    contained_emit(std::to_string(scene->mesh_count) + " meshes, " + std::to_string(faces) + " faces, " +
                   std::to_string(vertices) + " vertices, " + std::to_string(scene->material_count) +
                   " materials, " + std::to_string(scene->camera_count) + " cameras, " +
                   std::to_string(tracks->track_count) + " camera tracks with " + std::to_string(keys) +
                   " keys, frames " + std::to_string(tracks->start_frame) + ".." +
                   std::to_string(tracks->end_frame));
  });
  if (c.finished && !c.lines.empty()) return c.lines[0];
  if (c.stopped) return "unreadable: " + c.message;
  return "unreadable: the reader crashed";
}

std::string table_summary(int index, std::span<const std::uint8_t> slot, std::span<const std::uint8_t> palette) {
  if (index == 0) {
    std::set<std::uint32_t> colours;
    for (int i = 0; i < 256; ++i) colours.insert((slot[i * 3] << 16) | (slot[i * 3 + 1] << 8) | slot[i * 3 + 2]);
    return "256 colours, " + std::to_string(colours.size()) + " distinct; colour 0 is " + std::to_string(slot[0]) +
           "," + std::to_string(slot[1]) + "," + std::to_string(slot[2]);
  }
  std::uint8_t* made = make_shade_table(palette.data());
  const bool same = made != nullptr && std::memcmp(made, slot.data(), slot.size()) == 0;
  if (made != nullptr) std::free(made);
  return same ? "256 colours x 128 light levels, made from the pack's palette"
              : "256 colours x 128 light levels, not the table the show would make from the pack's palette";
}

}  // namespace

int pack_list(const std::vector<std::string>& args) {
  OptionScan scan = option_scan(kToolName, "list: ", {}, args);
  if (args.size() != 1 || args[0].starts_with("-")) usage_error(scan, "give one pack file");
  std::vector<std::uint8_t> pack;
  if (!read_pack(args[0], pack)) return kStatusRefused;
  std::printf("%-13s %7s %7s  %-11s  %s\n", "entry", "size", "slot", "kind", "summary");
  for (int i = 0; i < kPackEntryCount; ++i) {
    const PackEntry& e = PackDirectory[i];
    std::span<const std::uint8_t> slot = pack_slot(pack, i);
    const PackContentEnd end = pack_content_end(i, slot);
    const PackKind kind = pack_entry_kind(i);
    std::string summary;
    if (!end.problem.empty()) summary = end.problem + "; ";
    if (kind == PackKind::kPicture) summary += picture_summary(slot);
    else if (kind == PackKind::kScene) summary += scene_summary(slot);
    else summary += table_summary(i, slot, pack_slot(pack, 0));
    std::printf("%-13s %7zu %7d  %-11s  %s\n", e.name, end.length, e.size, pack_kind_name(kind), summary.c_str());
  }
  return kStatusGood;
}

int pack_extract(const std::vector<std::string>& args) {
  std::string out;
  std::vector<std::string> words;
  constexpr OptionSpec kExtractOptions[] = {{"out", 'o', OptionValue::Required}};
  OptionScan scan = option_scan(kToolName, "extract: ", kExtractOptions, args);
  for (ScannedWord w; option_next(scan, w);) {
    if (option_is(w, "out")) out = w.value;
    else words.push_back(w.text);
  }
  if (words.size() != 2 || out.empty()) usage_error(scan, "give the pack, the entry's name and --out FILE");
  const int index = pack_entry_index(words[1]);
  if (index < 0) {
    pack_error(words[1] + ": no such entry");
    return kStatusRefused;
  }
  std::vector<std::uint8_t> pack;
  if (!read_pack(words[0], pack)) return kStatusRefused;
  std::span<const std::uint8_t> slot = pack_slot(pack, index);
  const PackContentEnd end = pack_content_end(index, slot);
  if (!end.problem.empty())
    pack_error(std::string(PackDirectory[index].name) + ": " + end.problem + "; the whole slot is written");
  const std::string failure = write_file_atomically(out, slot.first(end.length));
  if (!failure.empty()) {
    pack_error(failure);
    return kStatusRefused;
  }
  return end.problem.empty() ? kStatusGood : kStatusFindings;
}
