// Scan conversion and the fills of every render mode.
//
// A polygon reaches the fills as a Face whose corners carry projected screen
// positions (Vertex sx, sy, pixels, y down) and view depths (vz). Edge set-up
// walks its outline into a left and a right list of 16.16 edges; a row's span
// covers the columns c with floor(left x) < c <= floor(right x). Polygons are
// drawn when their corners run clockwise on the screen.
//
// Interpolated quantities are perspective-correct: Q / depth is linear on the
// screen, and the textured fills divide once per run of 16 pixels. Texel
// coordinates are 16.16 in texels; pictures and tables indexed by them are 256
// rows of 256 entries and repeat in both directions.
//
// All per-polygon state lives in the one record `Raster`. The dispatcher sets
// raster_dst, span_mode and the picture and table pointers before each fill;
// the fills install the shade and intensity tables themselves. Null pictures
// and tables are never read: a fill whose picture is missing draws nothing,
// and a missing second table makes the fill fall back as described at
// fill_dual and fill_lit.
//
// The fills' shared row walk and span subdivision, the edge set-up and the
// one-span entry points are internal (raster/span_internal.h).
#pragma once

#include <array>
#include <cstdint>

struct Face;
struct Image;

// Slots per edge list. A polygon that needs more edges on one side is refused.
constexpr std::int32_t kEdgeSlots = 32;
// Screen coordinates beyond this magnitude (or not finite) refuse the polygon.
constexpr float kRasterCoordLimit = 8192.0f;

// Span modes: the per-pixel rule of the textured fills.
constexpr std::uint8_t kSpanTexture = 8;         // base: texture
constexpr std::uint8_t kSpanShadeEnv = 16;       // dual: texture lit by the intensity map
constexpr std::uint8_t kSpanLit = 32;            // lit: texture at the interpolated level
constexpr std::uint8_t kSpanBumpEnv = 64;        // dual: picture at bump-displaced env coords
constexpr std::uint8_t kSpanBumpShadeEnv = 80;   // dual: intensity map displaced by the bump
constexpr std::uint8_t kSpanBumpLit = 96;        // lit: level shifted by the bump slope
constexpr std::uint8_t kSpanReflect = 128;       // dual: texture blended with reflection
constexpr std::uint8_t kSpanBumpReflect = 192;   // dual: blended with bumped reflection

// Coordinate source of setup_gradients.
constexpr std::int32_t kCoordTexture = 0;      // the corners' Texel u, v
constexpr std::int32_t kCoordEnvironment = 1;  // the corners' VertexNormal eu, ev

// One polygon edge prepared for the row walk.
struct EdgeStep {
  std::int32_t x;          // x at the first row, 16.16
  std::int32_t first_row;  // first pixel row covered
  std::int32_t rows;       // rows covered, >= 1
  std::int32_t x_step;     // change of x per row, 16.16
};

// The plane of one interpolant over the screen.
struct Gradient {
  float origin;   // value at screen position (0, 0)
  float per_x;    // change per pixel to the right
  float per_y;    // change per row downwards
  float per_16x;  // 16 * per_x
};

struct RasterState {
  // Right edges from slot 0 upwards, top to bottom.
  std::array<EdgeStep, kEdgeSlots> right;
  std::int32_t right_count;
  std::int32_t right_cursor;
  // Left edges from slot kEdgeSlots - 1 downwards; the lowest filled slot is
  // the topmost edge.
  std::array<EdgeStep, kEdgeSlots> left;
  std::int32_t left_count;
  std::int32_t left_cursor;
  std::int32_t first_row;
  std::int32_t last_row;
  std::uint8_t* row_ptr;  // first byte of the row being filled

  // Interpolant planes. U, V, A serve every set; E1, E2 the dual set, L the lit set.
  Gradient grad_u;   // 256 * u / vz
  Gradient grad_v;   // 256 * v / vz
  Gradient grad_a;   // 1 / vz
  Gradient grad_e1;  // 256 * eu / vz
  Gradient grad_e2;  // 256 * ev / vz
  Gradient grad_l;   // light level / vz

  // Set by the dispatcher for each polygon.
  std::uint8_t* raster_dst;           // frame buffer: frame_height rows of frame_pitch bytes
  std::uint8_t span_mode;
  const std::uint8_t* tex_pixels;     // 65536: picture indexed by the texture coordinates
  const std::uint8_t* env_pixels;     // 65536: reflection picture, environment coordinates
  const std::uint8_t* refl_table;     // 65536: texture colour * 256 + reflection colour
  const std::int32_t* bump_table;     // 65536 offsets, indexed by the texture coordinates

  // Installed by the fills from the colour tables.
  const std::uint8_t* shade_table;      // 32768: colour * 128 + level
  const std::uint8_t* intensity_table;  // 65536 levels 0..127

  // The frame's size, set once by the driver through raster_set_frame.
  std::int32_t frame_width = 640;
  std::int32_t frame_height = 480;
  std::int32_t frame_pitch = 640;
};

extern RasterState Raster;

// What the fills have drawn, counted per polygon by the row walk (spans and
// pixels of the rows it visits) when FillCounting points somewhere; null, the
// default, counts nothing. Tools that report on a show set it around a frame.
struct FillCounts {
  std::uint64_t spans = 0;
  std::uint64_t pixels = 0;
  std::uint64_t line_pixels = 0;  // the outline fill's edge lines (drawn over its cleared rows)
};
extern FillCounts* FillCounting;

// The instruction set of the textured fills' pixel loops. Every path writes
// exactly the same pixels. The widest one the processor has is chosen at
// start-up; tests and benchmarks may force another.
enum class RasterPath : std::uint8_t {
  Plain,   // portable C++, what other machines run
  Sse2,    // every x86-64
  Avx2,    // 256-bit lanes
  Avx512,  // 512-bit lanes (AVX-512 F, BW, VL)
};
constexpr RasterPath kRasterPaths[] = {RasterPath::Plain, RasterPath::Sse2, RasterPath::Avx2,
                                       RasterPath::Avx512};
// The path in use.
RasterPath raster_path();
// Whether this build and processor can run `path`.
bool raster_path_supported(RasterPath path);
// Uses `path` from now on when it is supported; returns whether it is.
bool raster_use_path(RasterPath path);
// The widest supported path (the start-up choice).
RasterPath raster_best_path();
const char* raster_path_name(RasterPath path);

// Set at the start of every frame when the part draws the sprite; draw_sprite
// clears it.
extern std::int32_t sprite_request;

// Lit fill settings (render options of the part set-up).
extern std::int32_t NormalLighting;  // 1: light from the vertex normals' ew
extern float LightFalloff;
extern float LightPosition[3];       // mesh coordinates, for the distance light

// Sets the frame size every fill clips to (default 640 x 480, pitch 640).
// Ends through fatal_error on a size that is not positive or a pitch below the width.
void raster_set_frame(std::int32_t width, std::int32_t height, std::int32_t pitch);

// The pixels of a picture the fills may sample (256 x 256), or null for a
// missing picture or one of another size.
const std::uint8_t* raster_picture(const Image* image);

// Palette index of a face light (-1 .. 1): 141 at -1, 198 at 0, 255 at 1.
std::uint8_t flat_colour(float light);

// Base gradient set (U, V, A) from the first three corners, with U, V from the
// texture pair or the environment pair. Returns 0 when those corners are
// collinear on screen or a depth is not positive.
std::int32_t setup_gradients(const Face* face, std::int32_t source);

// Flat colour of the face light over the whole polygon. 1 drawn, 0 nothing.
std::int32_t fill_flat(const Face* face);
// Interior in colour 0, edges in the flat colour (each vertex written once).
std::int32_t fill_outline(const Face* face);
// Opaque copy of the material's 256 x 256 texture centred on the first
// corner, clipped to the frame; clears sprite_request. Draws nothing for a
// missing picture. Always returns 1.
std::int32_t draw_sprite(const Face* face);

// Base textured fill (span_mode 8 from tex_pixels). setup_gradients must have
// succeeded for this face. 1 drawn, 0 nothing (no rows, no picture).
std::int32_t fill_textured(const Face* face);

// Dual fill (span_mode 16, 64, 80, 128, 192), with its own gradients: U, V
// from the texels, E1, E2 from the normals' eu, ev, and A. Without a
// reflection table or reflection picture (128, 192), or without a shade or
// intensity table (16, 80), the texture is drawn alone; a missing bump table
// counts as flat. 1 drawn, 0 nothing.
std::int32_t fill_dual(const Face* face);

// Lit fill (span_mode 32, 96) of the material's texture, with its own
// gradients: L (from NormalLighting, LightFalloff, LightPosition), U, V, A.
// Without a shade table the texture is drawn alone; a missing bump table
// counts as flat. 1 drawn, 0 nothing.
std::int32_t fill_lit(const Face* face);
