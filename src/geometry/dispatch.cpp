/*
 * Turns a face's material into a stored mode once, then at draw time turns that mode, the render
 * options and the pictures at hand into a fill and runs it. choose_fill only reads and returns its
 * decision as a FillChoice, so render_draws_outline can ask the same question as draw_polygon
 * without drawing. draw_choice then copies the choice into the shared Raster state before it sets
 * up gradients or calls a span fill, because those work from that state. With DrawCounting set,
 * draw_polygon also times the fill and passes its counts on.
 */
#include "geometry/dispatch.h"

#include <chrono>

#include "colour/colour.h"
#include "geometry/draw_counts.h"
#include "raster/raster.h"

int FlatShading = 0;
int RestrictRenderModes = 0;
int GouraudOverride = 0;
int SpritePart = 0;

namespace {

// The sets_ flags tell a null that must be written from a field to be left alone: with sets_env
// true and env null, draw_choice clears Raster.env_pixels, so the previous polygon's picture does
// not linger there.
struct FillChoice {
  FillKind kind = FillKind::Outline;
  std::uint8_t span_mode = 0;
  const std::uint8_t* tex = nullptr;
  const std::uint8_t* env = nullptr;
  const std::uint8_t* refl = nullptr;
  const std::int32_t* bump = nullptr;
  bool sets_env = false;
  bool sets_refl = false;
  bool sets_bump = false;
};

// What draw_polygon does with a face, without doing it. A face whose
// material lacks the picture its fill maps (a material without pictures under
// RestrictRenderModes, a picture that failed to load or is not 256x256) gets
// the outline fill. Missing second tables are the fills' own business: they
// fall back to the texture alone.
FillChoice choose_fill(const Face* face) {
  FillChoice c;
  const Material* mat = face->material;
  const std::uint8_t* texture = mat ? raster_picture(mat->texture) : nullptr;
  const std::uint8_t* reflection = mat ? raster_picture(mat->reflection) : nullptr;
  const std::int32_t* bump = mat ? mat->bump_table : nullptr;

  // This tests the stored mode, so the sprite choices come before FlatShading and the other
  // options. A requested sprite without a texture falls through to the ordinary choice below.
  if (face->render_mode == kModeTextureShade1) {
    if (sprite_request && texture) {
      c.kind = FillKind::Sprite;
      return c;
    }
    if (!sprite_request && SpritePart) {
      c.kind = FillKind::SpriteSkip;
      return c;
    }
  }

  const RenderMode m = render_effective_mode(face);
  auto pick = [&](FillKind kind, std::uint8_t span_mode, const std::uint8_t* tex) {
    if (!tex) return;  // stays the outline fill
    c.kind = kind;
    c.span_mode = span_mode;
    c.tex = tex;
  };
  switch (m) {
    case kModeFlat:
      c.kind = FillKind::Flat;
      break;
    case kModeTexture:
    case kModeTextureShade1:
      pick(FillKind::Textured, kSpanTexture, texture);
      break;
    case kModeReflection:
      pick(FillKind::EnvTextured, kSpanTexture, reflection);
      break;
    case kModeTextureEnv:
      pick(FillKind::Dual, kSpanShadeEnv, texture);
      break;
    case kModeBumpReflection:
      pick(FillKind::Dual, kSpanBumpEnv, reflection);
      // This has no effect when pick left the outline fill, because draw_choice returns for that
      // kind before it writes any table.
      c.bump = bump;
      c.sets_bump = true;
      break;
    case kModeBumpEnv:
      pick(FillKind::Dual, kSpanBumpShadeEnv, texture);
      c.bump = bump;
      c.sets_bump = true;
      break;
    case kModeTextureReflection:
      pick(FillKind::Dual, kSpanReflect, texture);
      c.env = reflection;
      c.refl = ReflectionTable;
      c.sets_env = c.sets_refl = true;
      break;
    case kModeAllMaps:
      pick(FillKind::Dual, kSpanBumpReflect, texture);
      c.env = reflection;
      c.refl = ReflectionTable;
      c.bump = bump;
      c.sets_env = c.sets_refl = c.sets_bump = true;
      break;
    case kModeTextureLit:
      pick(FillKind::Lit, kSpanLit, texture);
      break;
    case kModeBumpLit:
      pick(FillKind::Lit, kSpanBumpLit, texture);
      c.bump = bump;
      c.sets_bump = true;
      break;
    default:
      break;
  }
  return c;
}

int draw_choice(Face* poly, const FillChoice& c) {
  RasterState& rs = Raster;
  switch (c.kind) {
    case FillKind::Sprite:
      return draw_sprite(poly);
    case FillKind::SpriteSkip:
      return 1;
    case FillKind::Flat:
      return fill_flat(poly);
    case FillKind::Outline:
      return fill_outline(poly);
    default:
      break;
  }
  rs.span_mode = c.span_mode;
  rs.tex_pixels = c.tex;
  if (c.sets_env) rs.env_pixels = c.env;
  if (c.sets_refl) rs.refl_table = c.refl;
  if (c.sets_bump) rs.bump_table = c.bump;
  switch (c.kind) {
    case FillKind::Textured:
      if (!setup_gradients(poly, kCoordTexture)) return 0;
      return fill_textured(poly);
    case FillKind::EnvTextured:
      if (!setup_gradients(poly, kCoordEnvironment)) return 0;
      return fill_textured(poly);
    case FillKind::Dual:
      return fill_dual(poly);
    case FillKind::Lit:
      return fill_lit(poly);
    default:
      return fill_outline(poly);
  }
}

}  // namespace

// A reflection outranks the shading value, which then plays no part. Without one, bump counts only
// with shading 2 or 3: a textured, bumped material with shading 1 becomes kModeTextureShade1. The
// material's fields decide here, not whether raster_picture can deliver the picture; choose_fill
// checks that at each draw.
void assign_render_modes(Scene* scene) {
  if (!scene || !scene->meshes) return;
  for (std::int32_t i = 0; i < scene->mesh_count; ++i) {
    Mesh* mesh = scene->meshes[i];
    if (!mesh || !mesh->faces) continue;
    for (std::int32_t f = 0; f < mesh->face_count; ++f) {
      Face& face = mesh->faces[f];
      const Material* mat = face.material;
      RenderMode m;
      if (!mat) {
        m = kModeNoMaterial;
      } else if (mat->reflection) {
        if (mat->bump)
          m = mat->texture ? kModeAllMaps : kModeBumpReflection;
        else
          m = mat->texture ? kModeTextureReflection : kModeReflection;
      } else if (!mat->texture) {
        m = kModeNoPicture;
      } else if (mat->bump && mat->shading == 2) {
        m = kModeBumpLit;
      } else if (mat->bump && mat->shading == 3) {
        m = kModeBumpEnv;
      } else if (mat->shading == 1) {
        m = kModeTextureShade1;
      } else if (mat->shading == 2) {
        m = kModeTextureLit;
      } else {
        m = kModeTextureEnv;
      }
      face.render_mode = m;
    }
  }
}

// The first option set wins: FlatShading, then RestrictRenderModes, then GouraudOverride.
// Restricting keeps the bits of 136 (128 | 8), so kModeAllMaps 200 becomes 136 and kModeTextureEnv
// 24 becomes 8. The override turns 24 into (24 & ~16) | 32 = 40, kModeTextureLit, and 88 into 104,
// kModeBumpLit.
RenderMode render_effective_mode(const Face* face) {
  RenderMode m = face->render_mode;
  if (FlatShading) return kModeFlat;
  if (RestrictRenderModes) return m & kModeRestrictBits;
  if (GouraudOverride && (m & kModeBitEnvShade)) return (m & ~kModeBitEnvShade) | kModeBitLit;
  return m;
}

int render_draws_outline(const Face* face) {
  return choose_fill(face).kind == FillKind::Outline ? 1 : 0;
}

int draw_polygon(Face* poly, std::uint8_t* frame_buffer) {
  Raster.raster_dst = frame_buffer;
  const FillChoice c = choose_fill(poly);
  if (!DrawCounting) return draw_choice(poly, c);
  FillCounts counts;
  FillCounting = &counts;
  const auto start = std::chrono::steady_clock::now();
  const int drawn = draw_choice(poly, c);
  const auto took = std::chrono::steady_clock::now() - start;
  // counts lives on this stack frame, so the pointer must be cleared before the function returns;
  // an early return added above would leave it dangling.
  FillCounting = nullptr;
  const DrawFill fill = draw_fill_of(c.kind, c.span_mode);
  draw_counts_add(*DrawCounting, poly, fill, drawn, counts.spans, counts.pixels);
  draw_counts_add_lines_and_time(*DrawCounting, poly, fill, counts.line_pixels,
                                 static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
  return drawn;
}
