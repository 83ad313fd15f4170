// build, list and extract.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "base/messages.h"
#include "base/options.h"
#include "colour/colour.h"
#include "driver/data_folder.h"
#include "image/image.h"
#include "pack/pack.h"
#include "pack/pack_writer.h"
#include "scene/load3ds.h"
#include "scene/scene.h"
#include "tulm-pack/camera_path.h"
#include "tulm-pack/check_internal.h"
#include "tulm-pack/pack_tool.h"
#include "tulm-pack/scene_import.h"
#include "tulm-pack/picture_import.h"

namespace {

// The largest scene build reads whole to see whether it goes in as it is.
constexpr std::uintmax_t kLooseSceneLimit = std::uintmax_t{1} << 30;

constexpr int kSceneEntry = 2;     // tulm.3ds
constexpr int kTexture1Entry = 6;  // t1.gif
constexpr int kTexture2Entry = 7;  // t2.gif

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

// Whether `bytes` is a scene in the pack's own format: a 3DS the show's
// reader takes, with a mesh and a camera path (a keyframer track of a camera
// of the file, with eye and target keys). Such a file goes in unchanged.
bool is_show_scene(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 6 || bytes[0] != 0x4D || bytes[1] != 0x4D) return false;
  const Contained c = run_contained([&] {
    Scene* scene = scene_create(640, 160);
    TrackList* tracks = track_list_create();
    if (scene == nullptr || tracks == nullptr || load_3ds_memory(bytes, scene, tracks) != 1) return;
    if (scene->mesh_count == 0) return;
    for (int i = 0; i < tracks->track_count; ++i) {
      const Track* t = tracks->tracks[i];
      if (t->name != nullptr && t->position_keys != nullptr && t->target_keys != nullptr &&
          scene_find_camera(scene, t->name) != nullptr) {
        contained_emit("camera path");
        return;
      }
    }
  });
  return c.finished && !c.lines.empty();
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    hex[i * 2] = kDigits[bytes[i] >> 4];
    hex[i * 2 + 1] = kDigits[bytes[i] & 15];
  }
  return hex;
}

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(digit(hex[i * 2]) << 4 | digit(hex[i * 2 + 1]));
  return bytes;
}

// What an import gave: the scene, its pictures and what build says.
struct ImportResult {
  bool done = false;
  std::string error;
  std::vector<std::uint8_t> tds;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pictures;
  std::vector<std::pair<std::string, RgbaPicture>> pixels;  // with keep_pixels
  std::vector<std::string> messages;
};

// Imports the scene at `path` in a child process, so that a file that
// upsets the import library ends as a message.
ImportResult import_contained(const std::string& path, const ImportOptions& options) {
  const Contained c = run_contained(
      [&] {
        ImportedScene scene;
        std::string error;
        if (!scene_import(path, options, scene, error)) {
          contained_emit("error " + error);
          return;
        }
        for (const std::string& m : scene.messages) contained_emit("say " + m);
        for (const ImportedPicture& p : scene.pictures) {
          contained_emit("picture " + p.entry + " " + to_hex(p.gif));
          if (!p.rgba.empty())
            contained_emit("pixels " + p.entry + " " + std::to_string(p.width) + " " + std::to_string(p.height) + " " +
                           to_hex(p.rgba));
        }
        contained_emit("scene " + to_hex(scene.tds));
      },
      600);
  ImportResult r;
  for (const std::string& line : c.lines) {
    if (line.starts_with("error ")) r.error = line.substr(6);
    else if (line.starts_with("say ")) r.messages.push_back(line.substr(4));
    else if (line.starts_with("scene ")) r.tds = from_hex(std::string_view(line).substr(6)), r.done = true;
    else if (line.starts_with("pixels ")) {
      std::istringstream in(line.substr(7));
      std::string entry, hex;
      RgbaPicture picture;
      if (in >> entry >> picture.width >> picture.height >> hex && picture.width > 0 && picture.height > 0 &&
          hex.size() == static_cast<std::size_t>(picture.width) * picture.height * 8) {
        picture.rgba = from_hex(hex);
        r.pixels.emplace_back(entry, std::move(picture));
      }
    } else if (line.starts_with("picture ")) {
      const std::size_t blank = line.find(' ', 8);
      if (blank != std::string::npos)
        r.pictures.emplace_back(line.substr(8, blank - 8), from_hex(std::string_view(line).substr(blank + 1)));
    }
  }
  if (!r.done && r.error.empty())
    r.error = c.stopped ? "cannot be read as a scene: " + c.message
                        : "cannot be read as a scene: the import library crashed on it";
  return r;
}

std::string default_base() {
  const std::filesystem::path dir = find_data_folder("", TULM_DATA_DIR_FROM_PROGRAM);
  if (dir.empty()) return {};
  return (dir / "tulm.dat").string();
}

// Writes each entry that does not fit its slot as a loose file of its name
// beside the pack, and says so; warns of loose files already there that
// would be read in place of an entry just put into the pack.
// Pictures that have no slot at all (an imported scene's own pictures, by
// their own names) are written beside it likewise.
bool write_loose_files(const std::string& out, const std::vector<std::pair<int, std::vector<std::uint8_t>>>& files,
                       const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& pictures,
                       const std::array<bool, kPackEntryCount>& given) {
  const std::filesystem::path dir = std::filesystem::path(out).parent_path();
  const std::string folder = dir.empty() ? "." : dir.string();
  for (const auto& [name, bytes] : pictures) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    const std::string failure = write_file_atomically(path, bytes);
    if (!failure.empty()) {
      pack_error(failure + "; the pack is written, the loose " + name + " is not");
      return false;
    }
    std::printf("%s: written beside the pack as the loose file %s (%s)\n", name.c_str(), path.c_str(),
                size_text(bytes.size()).c_str());
  }
  for (const auto& [index, bytes] : files) {
    const PackEntry& e = PackDirectory[index];
    const std::string path = (std::filesystem::path(folder) / e.name).string();
    const std::string failure = write_file_atomically(path, bytes);
    if (!failure.empty()) {
      pack_error(failure + "; the pack is written, the loose " + e.name + " is not");
      return false;
    }
    std::printf("%s: %s does not fit its slot of %s; written beside the pack as the loose file %s\n", e.name,
                size_text(bytes.size()).c_str(), size_text(static_cast<std::size_t>(e.size)).c_str(), path.c_str());
  }
  for (int i = 0; i < kPackEntryCount; ++i) {
    const std::string there = pack_loose_path(folder.c_str(), PackDirectory[i].name);
    bool written = false;
    for (const auto& f : files) written = written || f.first == i;
    if (given[i] && !written && !there.empty())
      std::printf("%s: note: the loose file %s beside the pack is read in place of this entry; remove it to use "
                  "the pack's\n", PackDirectory[i].name, there.c_str());
  }
  return true;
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
      {"camera-keys", 0, OptionValue::Required},
      {"no-file-camera", 0, OptionValue::None},
      {"loose", 0, OptionValue::None},
      {"map", 0, OptionValue::Required},
      {"scene-as-is", 0, OptionValue::None},
      {"fit", 0, OptionValue::Required},
  };
  // The camera path for a scene that build converts (camera_path.h).
  std::vector<CameraKey> camera_keys;
  bool loose = false;  // what does not fit its slot goes beside the pack
  std::vector<std::pair<int, std::vector<std::uint8_t>>> loose_files;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> loose_pictures;  // no slot of their own
  std::vector<std::pair<std::string, RgbaPicture>> imported_pixels;  // an imported scene's pictures, for --make-palette
  bool scene_as_is = false;
  ImportOptions import;
  std::string import_file;  // a scene to import into tulm.3ds
  bool import_is_3ds = false;
  std::string import_refusal;  // why it would not go in as it is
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
    } else if (option_is(w, "camera-keys")) {
      std::string error;
      if (!read_camera_keys(w.value, camera_keys, error)) {
        pack_error("build: --camera-keys " + error + "; nothing written");
        return kStatusRefused;
      }
    } else if (option_is(w, "no-file-camera")) {
      // A converted scene's own camera is left out: its path is then
      // --camera-keys or an orbit around the model.
      import.ignore_file_camera = true;
    } else if (option_is(w, "loose")) {
      loose = true;
    } else if (option_is(w, "scene-as-is")) {
      scene_as_is = true;
    } else if (option_is(w, "map")) {
      const std::size_t eq = w.value.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == w.value.size())
        usage_error(scan, "--map " + w.value + " is not MATERIAL=PICTURE");
      import.material_pictures.emplace_back(w.value.substr(0, eq), w.value.substr(eq + 1));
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
  import.camera_keys = camera_keys;
  import.loose = loose;

  PackContents contents;
  std::array<bool, kPackEntryCount> given{};
  std::array<bool, kPackEntryCount> named_entry{};  // named on the command line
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
    bool loose_already = false;
    for (const auto& f : loose_files) loose_already = loose_already || f.first == index;
    if (given[index] || loose_already) {
      pack_error(std::string(e.name) + ": named twice (" + file + ")");
      refused = true;
      continue;
    }
    given[index] = true;
    named_entry[index] = true;
    // A file far larger than any slot is refused without reading it whole.
    std::error_code ec;
    const std::uintmax_t file_size = std::filesystem::is_regular_file(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    if (index == kSceneEntry && !scene_as_is && !ec && std::filesystem::is_regular_file(file, ec)) {
      // A scene of any size and format: in the pack's own format it goes in
      // as it is, anything else is imported once the palette is known.
      std::vector<std::uint8_t> bytes;
      std::string error;
      // A loose scene may be of any size the show's reader takes.
      const std::uintmax_t largest = loose ? kLooseSceneLimit : static_cast<std::uintmax_t>(kPackTotalSize);
      if (file_size <= largest && read_whole_file(file, bytes, error) && is_show_scene(bytes)) {
        if (loose && bytes.size() > static_cast<std::size_t>(e.size) && pack_kind_refusal(index, bytes).empty()) {
          given[index] = false;
          loose_files.emplace_back(index, std::move(bytes));
          continue;
        }
        contents[index] = std::move(bytes);
        const std::string why = pack_refusal(index, contents[index]);
        if (!why.empty()) {
          pack_error(std::string(e.name) + ": " + file + " (" + size_text(contents[index].size()) + "; " + slot +
                     ") " + why);
          refused = true;
        }
      } else {
        import_file = file;
        import_is_3ds = bytes.size() >= 2 && bytes[0] == 0x4D && bytes[1] == 0x4D;
        // Said when the import fails too: why the file is no entry as it is.
        if (!bytes.empty()) {
          const std::string why = pack_refusal(index, bytes);
          if (!why.empty()) import_refusal = file + " (" + size_text(bytes.size()) + "; " + slot + ") " + why;
        }
      }
      continue;
    }
    const bool picture = pack_entry_kind(index) == PackKind::kPicture;
    if (!loose && !ec && !picture && file_size > static_cast<std::uintmax_t>(kPackTotalSize)) {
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
    if (loose && bytes.size() > static_cast<std::size_t>(e.size) && pack_kind_refusal(index, bytes).empty()) {
      // Its slot keeps the base pack's entry; the show reads the loose file.
      given[index] = false;
      loose_files.emplace_back(index, std::move(bytes));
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

  // The entries not named come from the base pack, read when first needed
  // (an imported entry written loose leaves its slot to the base's too).
  std::vector<std::uint8_t> base_pack;
  auto from_base = [&](int i) {
    if (base_pack.empty()) {
      if (!base_given) base = default_base();
      if (base.empty()) {
        pack_error("build: no base pack found for the entries not named; give --base PACK or name all " +
                   std::to_string(kPackEntryCount) + " entries");
        return false;
      }
      if (!read_pack(base, base_pack)) return false;
    }
    std::span<const std::uint8_t> slot = pack_slot(base_pack, i);
    const PackContentEnd end = pack_content_end(i, slot);
    contents[i].assign(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(end.length));
    const std::string why = pack_refusal(i, contents[i]);
    if (!why.empty()) {
      pack_error(std::string(PackDirectory[i].name) + " of the base pack " + base + " " + why);
      refused = true;
    }
    return true;
  };
  if (!refused)
    for (int i = 0; i < kPackEntryCount; ++i)
      if (!given[i] && !from_base(i)) return kStatusRefused;
  if (!import.material_pictures.empty() && import_file.empty()) {
    pack_error("--map: no scene to import (name tulm.3ds=FILE with a scene in another format than the pack's own)");
    refused = true;
  }
  if (import.ignore_file_camera && import_file.empty()) {
    pack_error("--no-file-camera: no scene to convert (a 3DS with a camera path goes in as it is, its path and all)");
    refused = true;
  }
  if (!import_file.empty() && !refused) {
    // The textures go to t1.gif and t2.gif unless those are named; they are
    // drawn in the pack's palette (with --make-palette, the base's: the
    // palette is then folded from them).
    import.t1_free = !named_entry[kTexture1Entry];
    import.t2_free = !named_entry[kTexture2Entry];
    import.palette = contents[0];
    import.keep_pixels = make_palette_wanted;
    // The camera path lasts past the music's end: the music of the folder
    // the pack goes to, when it is already there.
    const std::filesystem::path music = std::filesystem::path(out).parent_path() / "tulm.xm";
    std::error_code music_ec;
    if (std::filesystem::is_regular_file(music, music_ec)) {
      Report ignored;
      const MusicEnd end = check_music(music.string(), ignored);
      if (end.known) import.music_seconds = end.seconds;
    }
    ImportResult r = import_contained(import_file, import);
    const std::string what = std::string(PackDirectory[kSceneEntry].name) + ": " + import_file;
    if (!r.done) {
      if (!import_refusal.empty())
        pack_error(std::string(PackDirectory[kSceneEntry].name) + ": " + import_refusal + "; nor can it be imported: " +
                   r.error);
      else pack_error(what + " " + r.error);
      refused = true;
    } else {
      if (import_is_3ds)
        std::printf("%s: %s is a 3DS without a camera path: imported, to be given one\n", kToolName, what.c_str());
      for (const std::string& m : r.messages) std::printf("%s: %s: %s\n", kToolName, what.c_str(), m.c_str());
      const std::size_t scene_slot = static_cast<std::size_t>(PackDirectory[kSceneEntry].size);
      if (loose && r.tds.size() > scene_slot && pack_kind_refusal(kSceneEntry, r.tds).empty()) {
        // The slot keeps the base pack's scene; the show reads the loose one.
        given[kSceneEntry] = false;
        loose_files.emplace_back(kSceneEntry, std::move(r.tds));
        if (!from_base(kSceneEntry)) return kStatusRefused;
      } else if (contents[kSceneEntry] = std::move(r.tds);
                 !pack_refusal(kSceneEntry, contents[kSceneEntry]).empty()) {
        const std::string why = pack_refusal(kSceneEntry, contents[kSceneEntry]);
        pack_error(what + " imported (" + size_text(contents[kSceneEntry].size()) + "; the slot holds " +
                   size_text(static_cast<std::size_t>(PackDirectory[kSceneEntry].size)) + ") " + why);
        refused = true;
      }
      imported_pixels = std::move(r.pixels);
      for (auto& [entry, gif] : r.pictures) {
        const int index = pack_entry_index(entry);
        if (index < 0) {
          // With --loose, the pictures of their own names go beside the pack.
          if (loose && pack_plain_name(entry.c_str())) {
            loose_pictures.emplace_back(entry, std::move(gif));
          } else {
            pack_error(what + ": the picture " + entry + " has no slot in the pack");
            refused = true;
          }
          continue;
        }
        if (loose && gif.size() > static_cast<std::size_t>(PackDirectory[index].size) &&
            pack_kind_refusal(index, gif).empty()) {
          given[index] = false;
          loose_files.emplace_back(index, std::move(gif));
          if (!from_base(index)) return kStatusRefused;
          continue;
        }
        const std::string why_picture = pack_refusal(index, gif);
        if (!why_picture.empty()) {
          pack_error(what + ": the picture made for " + entry + " (" + size_text(gif.size()) + "; the slot holds " +
                     size_text(static_cast<std::size_t>(PackDirectory[index].size)) + ") " + why_picture);
          refused = true;
        }
        contents[index] = std::move(gif);
      }
    }
  }
  if (refused) {
    pack_error("nothing written");
    return kStatusRefused;
  }
  if (make_palette_wanted) {
    // The palette is made from every picture the show will show in it, the
    // loose ones included.
    PackContents shown = contents;
    for (const auto& [index, bytes] : loose_files) shown[static_cast<std::size_t>(index)] = bytes;
    // An imported scene's pictures count by the pixels they were made from,
    // not by their GIFs in the base's palette.
    for (const auto& [entry, picture] : imported_pixels)
      if (const int index = pack_entry_index(entry); index >= 0) shown[static_cast<std::size_t>(index)].clear();
    std::vector<RgbaPicture> sources = palette_pictures(shown, pictures);
    for (const auto& [entry, picture] : imported_pixels) sources.push_back(picture);
    contents[0] = make_pack_palette(sources);
    // ... and are made again in the new palette, where they went.
    const std::span<const std::uint8_t, 768> palette(contents[0].data(), 768);
    for (const auto& [entry, picture] : imported_pixels) {
      PictureImport made = import_picture(picture, entry, palette, PictureOptions{});
      if (!made.ok) {
        pack_error(entry + ": " + made.message + "; nothing written");
        return kStatusRefused;
      }
      std::printf("%s: %s in the made palette: %s\n", kToolName, entry.c_str(), made.message.c_str());
      const int index = pack_entry_index(entry);
      bool placed = false;
      for (auto& [i, bytes] : loose_files)
        if (i == index) bytes = made.gif, placed = true;
      for (auto& [name, bytes] : loose_pictures)
        if (name == entry) bytes = made.gif, placed = true;
      if (!placed && index >= 0) contents[static_cast<std::size_t>(index)] = std::move(made.gif);
    }
  }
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
  return write_loose_files(out, loose_files, loose_pictures, given) ? kStatusGood : kStatusRefused;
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
