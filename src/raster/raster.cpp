/*
 * Defines the rasterizer's shared state and entry points with bodies that touch no pixels and
 * ignore their arguments. Edge and gradient set-up and the polygon fills return 0, which callers
 * read as nothing drawn, while draw_sprite returns 1 as it does in flat.cpp. Several of these
 * symbols are also defined in edges.cpp and flat.cpp, so linking them into the same program gives
 * duplicate definitions.
 */
#include "raster/raster.h"

RasterState Raster{};
std::int32_t sprite_request = 0;
std::int32_t NormalLighting = 1;
float LightFalloff = 0.1f;
float LightPosition[3] = {0.0f, 0.0f, 0.0f};

void raster_set_frame(std::int32_t, std::int32_t, std::int32_t) {}
const std::uint8_t* raster_picture(const Image*) { return nullptr; }
// 198 is what the ramp in flat.cpp yields for light 0: (0 + 1) * 57 + 141.
std::uint8_t flat_colour(float) { return 198; }
std::int32_t setup_edges(const FaceCorner*) { return 0; }
std::int32_t setup_gradients(const Face*, std::int32_t) { return 0; }
std::int32_t setup_gradients_dual(const Face*) { return 0; }
std::int32_t setup_gradients_lit(const Face*) { return 0; }
std::int32_t fill_flat(const Face*) { return 0; }
std::int32_t fill_outline(const Face*) { return 0; }
void draw_line(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint8_t) {}
std::int32_t draw_sprite(const Face*) { return 1; }
std::int32_t fill_textured(const Face*) { return 0; }
void span_textured(std::uint8_t*, std::int32_t, float, float, float) {}
std::int32_t fill_dual(const Face*) { return 0; }
void span_dual(std::uint8_t*, std::int32_t, float, float, float, float, float) {}
void write_dual_run(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, std::int32_t, std::int32_t, std::uint8_t*, std::uint8_t*) {}
std::int32_t fill_lit(const Face*) { return 0; }
void span_lit(std::uint8_t*, std::int32_t, float, float, float, float) {}
