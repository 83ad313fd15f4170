// Colour tables: the shared 256-colour palette, the shade, reflection and
// intensity tables built from it, material pictures, bump tables and the
// remapping of pictures to the palette.
//
// A palette is 256 entries of red, green, blue, 8 bits each (768 bytes).
// Shade table: 256 colours x 128 light levels, entry at colour * 128 + level.
// Reflection table: entry at a + 256 * b is the palette colour nearest to the
// blend of colour a (weight 128/255) and colour b (weight 127/255).
// Intensity table: 256 rows x 256 columns of light levels 0..127.
// Bump table: 256 x 256 signed offsets into a 65536-byte picture.
//
// Tables and palettes come from the wrappers of base/memory.h under the tags
// given below and are kept until the program ends; running out of memory for
// one ends the program through fatal_error.
#pragma once

#include <cstddef>
#include <cstdint>

struct Image;
struct Scene;

constexpr int kPaletteColours = 256;
constexpr std::size_t kPaletteSize = 768;
constexpr int kShadeLevels = 128;
constexpr std::size_t kShadeTableSize = 32768;
constexpr std::size_t kReflectionTableSize = 65536;
constexpr std::size_t kIntensityTableSize = 65536;
constexpr std::size_t kBumpTableEntries = 65536;
// Pictures sampled by the rasterizers: 256 rows of 256 bytes.
constexpr int kPictureSide = 256;

// The current scene's tables (the driver assigns the first three).
extern std::uint8_t* CurrentPalette;   // 768 bytes
extern std::uint8_t* ShadeTable;       // 32768 bytes
extern std::uint8_t* ReflectionTable;  // 65536 bytes, or null
extern std::uint8_t* IntensityTable;   // 65536 bytes, made by make_intensity_table

// Index of the palette entry nearest to (r, g, b) by squared distance; the
// lowest index wins among equally near entries.
int find_nearest_colour(const std::uint8_t* palette, int r, int g, int b);

// A new palette ("palette") folded from every texture and reflection picture
// of the scene's materials, or null when no material has either picture. The
// first picture's palette is taken as it is; every later picture's colours
// that lie further than squared distance 8 from all entries replace entries
// freed by merging the closest pairs.
std::uint8_t* make_palette(Scene* scene);
// A new computed palette ("palette"): black, then a blue-grey ramp to white.
std::uint8_t* make_ramp_palette();

// A new 32768-byte shade table ("color-tab") for the palette.
std::uint8_t* make_shade_table(const std::uint8_t* palette);
// A new 65536-byte reflection table ("reflection-tab") for the palette.
std::uint8_t* make_reflection_table(const std::uint8_t* palette);
// Allocates the radial intensity table ("phong-env") into IntensityTable.
void make_intensity_table();

// Loads every material's texture, bump and reflection pictures from the pack
// and builds the bump tables. Only GIF files are read; a map of another kind,
// or one the pack lacks, stays null. Pictures that are not 256x256 are
// resampled to 256x256.
void load_materials(Scene* scene);
// Kind of a file by its last three characters, any case: 1 "png", 2 "gif",
// 3 "pcx", 0 anything else.
int file_kind(const char* name);
// A new 65536-entry bump table for a bump picture (read as 256 x 256).
std::int32_t* make_bump_table(const Image* bump);
// Rewrites the picture's pixels into indices of `palette`; the picture's own
// palette is kept. A picture must be remapped only once.
void remap_image(Image* image, const std::uint8_t* palette);
// Remaps every material's texture and reflection picture.
void remap_textures(Scene* scene, const std::uint8_t* palette);

// The picture's palette as 256 entries; entries past its colour count are black.
void picture_palette(const Image* image, std::uint8_t out[kPaletteSize]);
