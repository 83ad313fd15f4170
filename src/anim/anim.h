// Camera animation: key lists turned into piecewise cubic Bezier paths, and
// the cameras placed on them at the show's time.
//
// Time is in frames, as a 32-bit float; a key's frame number is its time.
#pragma once

#include "maths/vecmath.h"
#include "scene/scene.h"

// Every linked key list ends with this key: it gives the last real key a
// successor, so the path bends slowly towards the origin until this frame.
constexpr float kClosingKeyFrame = 100000.0f;
// The divisor anim_link hands to path_prepare.
constexpr float kPathTension = 4.0f;

// Attaches every track to the first camera of the same name, closes both of
// its key lists with the closing key at (0, 0, 0) and prepares them. A track
// whose name matches no camera is left alone (camera null, lists unclosed).
// Ends through fatal_error when a closing key cannot be allocated.
void anim_link(TrackList* tracks, Scene* scene);

// Fills the spline words (out, in, next_frame) of one key list. The control
// points depend only on the key positions and spacing; `k` divides the inner
// control-point distances. Lists of zero or one key are left unchanged.
void path_prepare(PositionKey* keys, float k);

// The position on the path of a prepared key list at time t (frames). A single
// key gives its own position at every time; times before the first key follow
// the first segment backwards (held at the first key when the first two keys
// share a frame). Ends through fatal_error for a null list ("chybi draha
// kamery") and for a time at or past the last key, or not a number
// ("chyba v get_bezier_pos\n").
Vec3 get_bezier_pos(const PositionKey* keys, float t);

// Places every linked camera at time t: target, then eye, then its matrix.
// Returns 1 when t lies in [start_frame, end_frame] (both inclusive), -1 when
// it is before start_frame or not a number, -2 when after end_frame; with -1
// or -2 no camera is touched.
int anim_update(TrackList* tracks, float t);
