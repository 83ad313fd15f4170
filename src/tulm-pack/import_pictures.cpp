// The importer's pictures: a model's texture made into a pack picture by the
// picture converter (resampled whole to 256x256, remapped to the pack's
// palette with dithering, fitted into the entry's slot).
#include <span>

#include "tulm-pack/picture_import.h"
#include "tulm-pack/scene_import.h"

bool texture_to_entry(const std::vector<std::uint8_t>& rgba, int width, int height, const std::string& entry_name,
                      const std::vector<std::uint8_t>& palette, std::vector<std::uint8_t>& gif_bytes,
                      std::string& message) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) {
    message = "the picture holds no pixels";
    return false;
  }
  if (palette.size() != 768) {
    message = "no palette to draw " + entry_name + " in";
    return false;
  }
  // A texture is drawn opaque: its alpha, if any, is not the show's.
  PictureImport made = import_picture(rgba, width, height, entry_name, std::span<const std::uint8_t, 768>(palette.data(), 768),
                                      PictureOptions{}, false);
  // The caller names the entry itself.
  message = made.message.starts_with(entry_name + ": ") ? made.message.substr(entry_name.size() + 2) : made.message;
  if (!made.ok) return false;
  gif_bytes = std::move(made.gif);
  return true;
}
