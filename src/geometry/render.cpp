#include "geometry/render.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/memory.h"
#include "base/messages.h"
#include "geometry/draw_counts.h"
#include "geometry/view.h"
#include "colour/colour.h"
#include "pack/pack.h"
#include "raster/raster.h"

int FlatShading = 0;
int RestrictRenderModes = 0;
int GouraudOverride = 0;
int SpritePart = 0;

SortNode* bin_tree_buf = nullptr;
std::size_t bin_tree_capacity = 0;
std::size_t bin_tree_cursor = 0;
SortNode* sort_root = nullptr;
std::uint8_t* frame_target = nullptr;

namespace {

// The walk's explicit stack: a path from the root is never longer than the
// number of nodes, so it never overflows.
std::array<SortNode*, kSortNodeCapacity> walk_stack;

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
    case 2:
      c.kind = FillKind::Flat;
      break;
    case 8:
    case 10:
      pick(FillKind::Textured, kSpanTexture, texture);
      break;
    case 128:
      pick(FillKind::EnvTextured, kSpanTexture, reflection);
      break;
    case 24:
      pick(FillKind::Dual, kSpanShadeEnv, texture);
      break;
    case 80:
      pick(FillKind::Dual, kSpanBumpEnv, reflection);
      c.bump = bump;
      c.sets_bump = true;
      break;
    case 88:
      pick(FillKind::Dual, kSpanBumpShadeEnv, texture);
      c.bump = bump;
      c.sets_bump = true;
      break;
    case 136:
      pick(FillKind::Dual, kSpanReflect, texture);
      c.env = reflection;
      c.refl = ReflectionTable;
      c.sets_env = c.sets_refl = true;
      break;
    case 200:
      pick(FillKind::Dual, kSpanBumpReflect, texture);
      c.env = reflection;
      c.refl = ReflectionTable;
      c.bump = bump;
      c.sets_env = c.sets_refl = c.sets_bump = true;
      break;
    case 40:
      pick(FillKind::Lit, kSpanLit, texture);
      break;
    case 104:
      pick(FillKind::Lit, kSpanBumpLit, texture);
      c.bump = bump;
      c.sets_bump = true;
      break;
    default:
      break;
  }
  return c;
}

[[noreturn]] void abort_frame() {
  std::fputs("Abort!\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

RenderMode render_effective_mode(const Face* face) {
  RenderMode m = face->render_mode;
  if (FlatShading) return kModeFlat;
  if (RestrictRenderModes) return m & 0x88;
  if (GouraudOverride && (m & 0x10)) return (m & ~0x10) | 0x20;
  return m;
}

int render_draws_outline(const Face* face) {
  return choose_fill(face).kind == FillKind::Outline ? 1 : 0;
}

void render_init() {
  polygon_buf = static_cast<std::uint8_t*>(mem_alloc_tagged(kPolygonBufSize, "polygon buf"));
  bin_tree_buf = static_cast<SortNode*>(
      mem_alloc_tagged(kSortNodeCapacity * sizeof(SortNode), "bin-tree-buf"));
  if (!polygon_buf || !bin_tree_buf) fatal_error("\nNot enough memory for the render buffers!\n");
  polygon_buf_size = kPolygonBufSize;
  bin_tree_capacity = kSortNodeCapacity;
  polygon_buf_cursor = 0;
  bin_tree_cursor = 0;
  sort_root = nullptr;
}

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

void frame_begin(std::uint8_t* frame_buffer) {
  polygon_buf_cursor = 0;
  frame_target = frame_buffer;
  sort_root = nullptr;
  bin_tree_cursor = 0;
  ++frame_count;
}

void tree_insert(Face* poly, float key) {
  if (bin_tree_cursor >= bin_tree_capacity) abort_frame();
  SortNode* node = &bin_tree_buf[bin_tree_cursor++];
  node->key = key;
  node->poly = poly;
  node->far = nullptr;
  node->near = nullptr;
  SortNode** link = &sort_root;
  while (*link) {
    SortNode* at = *link;
    // A key that does not compare (NaN) goes far, like a greater one.
    link = key <= at->key ? &at->near : &at->far;
  }
  *link = node;
}

void draw_tree() {
  std::size_t top = 0;
  SortNode* node = sort_root;
  while (node || top) {
    while (node) {
      walk_stack[top++] = node;
      node = node->far;
    }
    node = walk_stack[--top];
    draw_polygon(node->poly, frame_target);
    node = node->near;
  }
}

namespace {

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

int draw_polygon(Face* poly, std::uint8_t* frame_buffer) {
  Raster.raster_dst = frame_buffer;
  const FillChoice c = choose_fill(poly);
  if (!DrawCounting) return draw_choice(poly, c);
  FillCounts counts;
  FillCounting = &counts;
  const int drawn = draw_choice(poly, c);
  FillCounting = nullptr;
  draw_counts_add(*DrawCounting, poly, draw_fill_of(c.kind, c.span_mode), drawn, counts.spans, counts.pixels);
  return drawn;
}

void render_scene(Scene* scene, Camera* view, Camera* environment, std::uint8_t* frame_buffer) {
  frame_begin(frame_buffer);
  if (DrawCounting) ++DrawCounting->frames;
  if (!scene || !view || !scene->meshes) return;
  if (!environment) environment = view;
  for (std::int32_t i = 0; i < scene->mesh_count; ++i) {
    Mesh* mesh = scene->meshes[i];
    if (!mesh || !mesh->faces) continue;
    begin_mesh(view->matrix, environment->matrix, mesh->matrix);
    for (std::int32_t f = 0; f < mesh->face_count; ++f) process_face(&mesh->faces[f]);
  }
  draw_tree();
}
