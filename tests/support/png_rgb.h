// PNG files as 0xRRGGBB pixels in tests: what a program wrote, read back
// whatever its colour type, and pictures written for looking at failures.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

// Decodes any PNG to RGB; an empty picture when it cannot be read.
inline RgbPicture read_png(const std::filesystem::path& path) {
  RgbPicture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return picture;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  return picture;
}

// Writes a picture as an RGB PNG (for references and for looking at failures).
inline bool write_png(const std::filesystem::path& path, const RgbPicture& picture) {
  std::vector<std::uint8_t> rgb(picture.pixels.size() * 3);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    rgb[3 * i] = static_cast<std::uint8_t>(picture.pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(picture.pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(picture.pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}
