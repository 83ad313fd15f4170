// Cost of placing the cameras once per frame. The segment search starts at
// the first key on every call, so the cost grows with the number of keys
// before the current time; the benchmark flies the whole path of n keys.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "scene/scene.h"

namespace {

struct Flight {
  Scene* scene;
  TrackList* tracks;
};

Flight make_flight(int keys, int cameras) {
  Flight f{scene_create(8, 8), track_list_create()};
  for (int c = 0; c < cameras; ++c) {
    Camera* cam = scene_add_camera(f.scene);
    cam->name = strdup(c == 0 ? "a" : "b");
    Track* t = track_list_add(f.tracks);
    t->name = strdup(cam->name);
    for (int i = 0; i < keys; ++i) {
      const float a = 0.3f * static_cast<float>(i);
      key_list_append(&t->position_keys, 500.0f * std::cos(a), 40.0f * std::sin(3 * a), 500.0f * std::sin(a),
                      static_cast<float>(i * 10));
      key_list_append(&t->target_keys, 20.0f * std::sin(a), 0.0f, 20.0f * std::cos(a), static_cast<float>(i * 10));
    }
  }
  f.tracks->start_frame = 0;
  f.tracks->end_frame = keys * 10;
  anim_link(f.tracks, f.scene);
  return f;
}

void BM_AnimUpdateAcrossPath(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  Flight f = make_flight(keys, 2);
  const float end = static_cast<float>(f.tracks->end_frame);
  float t = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(anim_update(f.tracks, t));
    benchmark::DoNotOptimize(f.scene->cameras[0]->matrix[0]);
    t += 0.7f;
    if (t > end) t = 0.0f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnimUpdateAcrossPath)->Arg(10)->Arg(100)->Arg(1000);

void BM_BezierNearPathEnd(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  Flight f = make_flight(keys, 1);
  const PositionKey* eye = f.tracks->tracks[0]->position_keys;
  const float t = static_cast<float>(keys * 10 - 5);
  for (auto _ : state) benchmark::DoNotOptimize(get_bezier_pos(eye, t));
}
BENCHMARK(BM_BezierNearPathEnd)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
