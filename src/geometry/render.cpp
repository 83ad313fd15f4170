/*
 * Runs one frame from the reset through the meshes' faces to the drawn tree, after a start-up that
 * prepares arenas and tree.
 */
#include "geometry/render.h"

#include "geometry/arena.h"
#include "geometry/draw_counts.h"
#include "geometry/sort.h"
#include "geometry/view.h"

void render_init() {
  arena_init();
  tree_begin(nullptr);
}

void frame_begin(std::uint8_t* frame_buffer) {
  // The arenas go first, because tree_begin takes the node cursor as the start of this frame's
  // nodes.
  arena_begin_frame();
  tree_begin(frame_buffer);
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
