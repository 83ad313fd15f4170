#include "anim/anim.h"

#include <cmath>

#include "base/messages.h"

namespace {

// |v|, summed and rooted in double and rounded once to a float, as the
// vector normalisation does, so that equal spacings give equal lengths.
float length_of(float x, float y, float z) {
  const double sq = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z;
  return static_cast<float>(std::sqrt(sq));
}

// v / |v|, or (0, 0, 0) when the length is 0 (two keys at one place).
Vec3 unit_or_zero(float x, float y, float z, float len) {
  if (len == 0.0f) return Vec3{0.0f, 0.0f, 0.0f};
  return Vec3{x / len, y / len, z / len};
}

void close_list(PositionKey** head, const char* track_name) {
  if (!key_list_append(head, 0.0f, 0.0f, 0.0f, kClosingKeyFrame))
    fatal_error("out of memory for the animation of %s\n", track_name);
}

}  // namespace

void anim_link(TrackList* tracks, Scene* scene) {
  for (std::int32_t i = 0; i < tracks->track_count; ++i) {
    Track* track = tracks->tracks[i];
    // A track whose name could not be kept matches no camera.
    Camera* camera = track->name ? scene_find_camera(scene, track->name) : nullptr;
    if (!camera) continue;
    track->camera = camera;
    close_list(&track->position_keys, track->name);
    close_list(&track->target_keys, track->name);
    path_prepare(track->position_keys, kPathTension);
    path_prepare(track->target_keys, kPathTension);
  }
}

void path_prepare(PositionKey* keys, float k) {
  if (!keys || !keys->next) return;
  keys->next_frame = keys->next->frame;

  // Inner keys: both control points lie along the sum of the unit directions
  // to the neighbours, scaled by the length of the segment on their own side.
  PositionKey* q = keys;
  PositionKey* p = keys->next;
  for (; p->next; q = p, p = p->next) {
    const PositionKey* r = p->next;
    p->next_frame = r->frame;

    const float ax = p->x - q->x, ay = p->y - q->y, az = p->z - q->z;
    const float len_a = length_of(ax, ay, az);
    const Vec3 ua = unit_or_zero(ax, ay, az, len_a);

    const float bx = r->x - p->x, by = r->y - p->y, bz = r->z - p->z;
    const float len_b = length_of(bx, by, bz);
    const Vec3 ub = unit_or_zero(bx, by, bz, len_b);

    const float tx = ua.x + ub.x, ty = ua.y + ub.y, tz = ua.z + ub.z;
    p->out_x = p->x + tx * len_b / k;
    p->out_y = p->y + ty * len_b / k;
    p->out_z = p->z + tz * len_b / k;
    p->in_x = p->x - tx * len_a / k;
    p->in_y = p->y - ty * len_a / k;
    p->in_z = p->z - tz * len_a / k;
  }

  // End keys: a quarter of the way along their one segment, whatever k is.
  PositionKey* h = keys;
  const PositionKey* s = keys->next;
  h->out_x = h->x + (s->x - h->x) * 0.25f;
  h->out_y = h->y + (s->y - h->y) * 0.25f;
  h->out_z = h->z + (s->z - h->z) * 0.25f;
  PositionKey* l = p;  // the walk stopped on the last key; q precedes it
  l->in_x = l->x - (l->x - q->x) * 0.25f;
  l->in_y = l->y - (l->y - q->y) * 0.25f;
  l->in_z = l->z - (l->z - q->z) * 0.25f;
}

Vec3 get_bezier_pos(const PositionKey* keys, float t) {
  if (!keys) fatal_error("chybi draha kamery");
  if (!keys->next) return Vec3{keys->x, keys->y, keys->z};

  // Written as "not less than" so that a NaN time walks off the end too.
  const PositionKey* key = keys;
  while (!(t < key->next_frame)) {
    key = key->next;
    if (!key->next) fatal_error("chyba v get_bezier_pos\n");
  }
  const PositionKey* next = key->next;

  // A segment of length 0 can only be chosen for a time before the first key
  // (every later key is reached only at or after its own frame): hold the key
  // rather than divide by zero.
  const float span = next->frame - key->frame;
  if (span == 0.0f) return Vec3{key->x, key->y, key->z};

  const float s = (t - key->frame) / span;
  const float c = 1.0f - s;
  const float w0 = c * c * c;
  const float w1 = 3.0f * s * c * c;
  const float w2 = 3.0f * s * s * c;
  const float w3 = s * s * s;
  return Vec3{w0 * key->x + w1 * key->out_x + w2 * next->in_x + w3 * next->x,
              w0 * key->y + w1 * key->out_y + w2 * next->in_y + w3 * next->y,
              w0 * key->z + w1 * key->out_z + w2 * next->in_z + w3 * next->z};
}

int anim_update(TrackList* tracks, float t) {
  // Compared in double: the frame range is integer and may not fit a float.
  const double time = t;
  if (!(time >= static_cast<double>(tracks->start_frame))) return -1;
  if (time > static_cast<double>(tracks->end_frame)) return -2;

  for (std::int32_t i = 0; i < tracks->track_count; ++i) {
    const Track* track = tracks->tracks[i];
    Camera* camera = track->camera;
    if (!camera) continue;
    const Vec3 target = get_bezier_pos(track->target_keys, t);
    const Vec3 eye = get_bezier_pos(track->position_keys, t);
    camera->target_x = target.x;
    camera->target_y = target.y;
    camera->target_z = target.z;
    camera->x = eye.x;
    camera->y = eye.y;
    camera->z = eye.z;
    look_at(camera);
  }
  return 1;
}
