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
#include "tulm-pack/camera_path.h"
#include "tulm-pack/pack_tool.h"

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

// The palette the show folds from the scene's texture and reflection pictures
// when a pack has none, made from `contents` laid out as a pack (the readers
// read from a pack file: a temporary one beside `out`). Empty, with `error`
// set, when it cannot be made.
std::vector<std::uint8_t> fold_palette(const PackContents& contents, const std::string& out, std::string& error) {
  std::string temporary = out + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write in the folder of " + out + ": " + std::strerror(errno);
    return {};
  }
  close(fd);
  const std::vector<std::uint8_t> pack = pack_assemble(contents);
  error = write_file_atomically(temporary, pack);
  if (!error.empty()) {
    unlink(temporary.c_str());
    return {};
  }
  const Contained c = run_contained(
      [&] {
        pack_open_directory_at(temporary.c_str());
        Scene* scene = scene_create(640, 160);
        TrackList* tracks = track_list_create();
        if (scene == nullptr || tracks == nullptr || load_3ds("tulm.3ds", scene, tracks) != 1)
          fatal_error("the scene tulm.3ds cannot be read\n");
        load_materials(scene);
        std::uint8_t* palette = make_palette(scene);
        if (palette == nullptr) fatal_error("no material of the scene has a texture or reflection picture the pack holds\n");
        std::string hex;
        for (std::size_t i = 0; i < 768; ++i) {
          char two[3];
          std::snprintf(two, sizeof two, "%02x", palette[i]);
          hex += two;
        }
        contained_emit(hex);
      },
      600);
  unlink(temporary.c_str());
  if (!c.finished || c.lines.size() != 1 || c.lines[0].size() != 1536) {
    error = c.stopped ? c.message : "the scene's pictures could not be read";
    return {};
  }
  std::vector<std::uint8_t> palette(768);
  for (std::size_t i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(std::stoi(c.lines[0].substr(i * 2, 2), nullptr, 16));
  return palette;
}

std::string default_base() {
  const std::filesystem::path dir = find_data_folder("", TULM_DATA_DIR_FROM_PROGRAM);
  if (dir.empty()) return {};
  return (dir / "tulm.dat").string();
}

// Writes each entry that does not fit its slot as a loose file of its name
// beside the pack, and says so; warns of loose files already there that
// would be read in place of an entry just put into the pack.
bool write_loose_files(const std::string& out, const std::vector<std::pair<int, std::vector<std::uint8_t>>>& files,
                       const std::array<bool, kPackEntryCount>& given) {
  const std::filesystem::path dir = std::filesystem::path(out).parent_path();
  const std::string folder = dir.empty() ? "." : dir.string();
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
  constexpr OptionSpec kBuildOptions[] = {
      {"out", 'o', OptionValue::Required},
      {"base", 0, OptionValue::Required},
      {"make-palette", 0, OptionValue::None},
      {"make-shade-table", 0, OptionValue::None},
      {"camera-keys", 0, OptionValue::Required},
      {"loose", 0, OptionValue::None},
  };
  // The camera path for a scene that build converts (camera_path.h).
  std::vector<CameraKey> camera_keys;
  bool loose = false;  // what does not fit its slot goes beside the pack
  std::vector<std::pair<int, std::vector<std::uint8_t>>> loose_files;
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
    } else if (option_is(w, "loose")) {
      loose = true;
    } else {
      const std::string& a = w.text;
      const std::size_t eq = a.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == a.size()) usage_error(scan, a + " is not NAME=FILE");
      named.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    }
  }
  if (out.empty()) usage_error(scan, "no --out FILE given");
  (void)camera_keys;  // read and checked here; the scene importer places the camera from them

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
    bool loose_already = false;
    for (const auto& f : loose_files) loose_already = loose_already || f.first == index;
    if (given[index] || loose_already) {
      pack_error(std::string(e.name) + ": named twice (" + file + ")");
      refused = true;
      continue;
    }
    given[index] = true;
    // A file far larger than any slot is refused without reading it whole.
    std::error_code ec;
    const std::uintmax_t file_size = std::filesystem::is_regular_file(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    if (!loose && !ec && file_size > static_cast<std::uintmax_t>(kPackTotalSize)) {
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
  if (make_palette_wanted) {
    std::string error;
    PackContents pictures = contents;
    for (const auto& [index, bytes] : loose_files) pictures[index] = bytes;
    std::vector<std::uint8_t> palette = fold_palette(pictures, out, error);
    if (palette.empty()) {
      pack_error("--make-palette: " + error + "; nothing written");
      return kStatusRefused;
    }
    contents[0] = std::move(palette);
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
  return write_loose_files(out, loose_files, given) ? kStatusGood : kStatusRefused;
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
