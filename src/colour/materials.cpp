// Material pictures: loading, bump tables and remapping to the shared palette.
#include <algorithm>
#include <array>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "image/image.h"
#include "scene/scene.h"

namespace {

constexpr int kPictureBytes = kPictureSide * kPictureSide;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Loads one named map of a material; null when there is no name, the name is
// not a GIF, or the pack has no such picture.
Image* load_map(const char* name) {
  if (name == nullptr) return nullptr;
  format_message("\"%s\"", name);
  Image* picture = file_kind(name) == 2 ? load_image(name) : nullptr;
  if (picture != nullptr) resample_picture(picture);
  format_message(picture != nullptr ? "(ok).." : "(error)..");
  return picture;
}

void remap_map(Image* picture, const char* name, const std::uint8_t* palette) {
  if (picture == nullptr) return;
  format_message("  Remapping %s", name != nullptr ? name : "");
  remap_image(picture, palette);
  format_message("OK\n");
}

}  // namespace

int file_kind(const char* name) {
  if (name == nullptr) return 0;
  const std::size_t length = std::strlen(name);
  if (length < 3) return 0;
  const char ending[4] = {lower(name[length - 3]), lower(name[length - 2]), lower(name[length - 1]), '\0'};
  if (std::strcmp(ending, "png") == 0) return 1;
  if (std::strcmp(ending, "gif") == 0) return 2;
  if (std::strcmp(ending, "pcx") == 0) return 3;
  return 0;
}

void resample_picture(Image* image) {
  if (image == nullptr || (image->width == kPictureSide && image->height == kPictureSide && image->pixels != nullptr)) return;
  auto* pixels = static_cast<std::uint8_t*>(mem_alloc_tagged(kPictureBytes, "bitmap"));
  if (pixels == nullptr) fatal_error("Not enough memory to resample a picture\n");
  const bool empty = image->pixels == nullptr || image->width <= 0 || image->height <= 0;
  for (int r = 0; r < kPictureSide; ++r) {
    for (int c = 0; c < kPictureSide; ++c) {
      std::uint8_t value = 0;
      if (!empty) {
        const long sr = static_cast<long>(r) * image->height / kPictureSide;
        const long sc = static_cast<long>(c) * image->width / kPictureSide;
        value = image->pixels[sr * image->width + sc];
      }
      pixels[r * kPictureSide + c] = value;
    }
  }
  // The old pixels stay allocated: nothing is released singly.
  image->pixels = pixels;
  image->width = kPictureSide;
  image->height = kPictureSide;
}

void load_materials(Scene* scene) {
  if (scene == nullptr || scene->materials == nullptr) return;
  for (int m = 0; m < scene->material_count; ++m) {
    Material* material = scene->materials[m];
    if (material == nullptr) continue;
    material->texture = load_map(material->texture_file);
    material->bump = load_map(material->bump_file);
    material->bump_table = nullptr;
    if (material->bump != nullptr) {
      format_message("calculating bump table...\n");
      material->bump_table = make_bump_table(material->bump);
    }
    material->reflection = load_map(material->reflection_file);
  }
}

// entry(r, c) = (B(r-1, c) - B(r+1, c)) * 512 + (B(r, c-1) - B(r, c+1)) * 2 over
// the picture seen as 65536 bytes, so the right neighbour of column 255 is
// column 0 of the next row. Row 0, column 0 and neighbours past the last byte
// are 0.
std::int32_t* make_bump_table(const Image* bump) {
  auto* table = static_cast<std::int32_t*>(mem_alloc_tagged(kBumpTableEntries * sizeof(std::int32_t), "bump-tab"));
  if (table == nullptr) fatal_error("Not enough memory for a bump table\n");
  std::memset(table, 0, kBumpTableEntries * sizeof(std::int32_t));
  if (bump == nullptr) return table;
  Image picture = *bump;
  resample_picture(&picture);  // a copy of the record: the caller's picture is left as it is
  const std::uint8_t* p = picture.pixels;
  auto at = [p](int offset) { return offset < kPictureBytes ? static_cast<std::int32_t>(p[offset]) : 0; };
  for (int r = 1; r < kPictureSide; ++r) {
    for (int c = 1; c < kPictureSide; ++c) {
      const int o = r * kPictureSide + c;
      table[o] = (at(o - kPictureSide) - at(o + kPictureSide)) * 512 + (at(o - 1) - at(o + 1)) * 2;
    }
  }
  return table;
}

void remap_image(Image* image, const std::uint8_t* palette) {
  if (image == nullptr || image->pixels == nullptr || palette == nullptr) return;
  std::uint8_t colours[kPaletteSize];
  picture_palette(image, colours);
  std::array<std::uint8_t, 256> remap;
  for (int k = 0; k < 256; ++k) {
    remap[k] = static_cast<std::uint8_t>(find_nearest_colour(palette, colours[k * 3], colours[k * 3 + 1], colours[k * 3 + 2]));
  }
  if (image->width <= 0 || image->height <= 0) return;
  const long count = static_cast<long>(image->width) * image->height;
  for (long n = 0; n < count; ++n) image->pixels[n] = remap[image->pixels[n]];
}

void remap_textures(Scene* scene, const std::uint8_t* palette) {
  if (scene == nullptr || scene->materials == nullptr) return;
  for (int m = 0; m < scene->material_count; ++m) {
    Material* material = scene->materials[m];
    if (material == nullptr) continue;
    remap_map(material->texture, material->texture_file, palette);
    remap_map(material->reflection, material->reflection_file, palette);
  }
}
