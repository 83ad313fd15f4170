/*
 * Builds small scenes by hand and checks camera flight from key lists to camera matrices: control
 * points, curve evaluation, linking of tracks to cameras, and the update for a given time. The
 * helpers make key lists and a scene with a track list; a typical test hangs lists on a track,
 * calls anim_link, then asks get_bezier_pos for points or anim_update for a moved camera. Keys
 * have to be in place before linking, because that step appends the closing key and fills in the
 * control points evaluation reads. Tests on bare lists of several keys call path_prepare
 * themselves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "anim/anim.h"
#include "base/messages.h"
#include "scene/scene.h"

namespace {

// The member order is the brace order used in the key lists below: {100, 0, 0, 100} is x = 100 at
// frame 100.
struct KeySpec {
  float x, y, z, frame;
};

// Appends through the address of head, so the first key becomes the head and an empty list comes
// back as null.
PositionKey* make_list(std::initializer_list<KeySpec> keys) {
  PositionKey* head = nullptr;
  for (const KeySpec& k : keys) key_list_append(&head, k.x, k.y, k.z, k.frame);
  return head;
}

// Index 0 is the head itself. The index must be below the list's length, as the walk does not look
// for the end.
PositionKey* key_at(PositionKey* head, int index) {
  while (index-- > 0) head = head->next;
  return head;
}

// A null head counts as 0, so lists that were never filled can be measured too.
int list_length(const PositionKey* head) {
  int n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

// Needs at least one key, since head->next is read before anything else. After anim_link the
// result is the closing key.
const PositionKey* last_key(const PositionKey* head) {
  while (head->next) head = head->next;
  return head;
}

// A scene with cameras of the given names and a track list whose tracks are
// named as given; the fixture owns nothing else.
struct Show {
  Scene* scene;
  TrackList* tracks;
};

// Track names may be null, which stands for an unnamed track; camera names may not, because strdup
// reads them unchecked. Tracks start without keys here, so a test adds its own and then links.
Show make_show(std::initializer_list<const char*> cameras, std::initializer_list<const char*> tracks) {
  Show show{scene_create(8, 8), track_list_create()};
  for (const char* name : cameras) {
    Camera* c = scene_add_camera(show.scene);
    c->name = strdup(name);
  }
  for (const char* name : tracks) {
    Track* t = track_list_add(show.tracks);
    t->name = name ? strdup(name) : nullptr;
  }
  return show;
}

// Compares within gtest's 4 ULP tolerance. Tests that need a key hit without any rounding use
// EXPECT_EQ on the members instead.
void expect_vec(const Vec3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

// The eye path of the worked example: keys at x = 0 and x = 100, frames 0 and
// 100, closed by linking.
Show two_key_show() {
  Show show = make_show({"cam"}, {"cam"});
  Track* t = show.tracks->tracks[0];
  t->position_keys = make_list({{0, 0, 0, 0}, {100, 0, 0, 100}});
  // The target moves only along z, from 500 to 700, so it stays well away from the eye, which
  // moves along x.
  t->target_keys = make_list({{0, 0, 500, 0}, {0, 0, 700, 100}});
  show.tracks->start_frame = 0;
  // The range runs past the last real key at frame 100, so times from 100 to 300 fall on the
  // stretch towards the closing key.
  show.tracks->end_frame = 300;
  // Linking comes last: keys appended after it would land behind the closing key and have no
  // control points.
  anim_link(show.tracks, show.scene);
  return show;
}

// ---------------------------------------------------------------------------
// Control points

TEST(PathPrepareTest, TwoKeysClosedAtTheOrigin) {
  Show show = two_key_show();
  PositionKey* keys = show.tracks->tracks[0]->position_keys;
  // An assertion rather than an expectation, because the lines below follow two next pointers.
  ASSERT_EQ(list_length(keys), 3);
  // Directions to the previous and the closing key cancel: both control
  // points of the second key lie on it.
  EXPECT_FLOAT_EQ(keys->out_x, 25.0f);
  // Each key carries the frame of its successor, so the second key, last of the real ones, carries
  // the closing key's frame.
  EXPECT_FLOAT_EQ(keys->next_frame, 100.0f);
  PositionKey* second = keys->next;
  expect_vec({second->in_x, second->in_y, second->in_z}, 100, 0, 0);
  expect_vec({second->out_x, second->out_y, second->out_z}, 100, 0, 0);
  EXPECT_FLOAT_EQ(second->next_frame, kClosingKeyFrame);
  // The closing key arrives from a quarter of the way back to its predecessor.
  const PositionKey* closing = second->next;
  expect_vec({closing->in_x, closing->in_y, closing->in_z}, 25, 0, 0);
}

// An inner key's points lie along T, the sum of the unit directions from the previous key and to
// the next one, at side length / k on each side. In the first case T = (2, 0, 0) and both sides
// are 100, so the points are 2 * 100 / 4 = 50 away from x = 100. In the corner case the sides are
// 5 and 12, so the incoming point is 1.25 T before the key and the outgoing one 3 T after it.
TEST(PathPrepareTest, InnerControlPointsFollowNeighbourDirectionsAndSpacing) {
  struct Case {
    const char* what;
    std::vector<KeySpec> keys;
    float k;
    int index;  // the key checked
    Vec3 in, out;
  };
  const Case cases[] = {
      {"straight run, equal spacing", {{0, 0, 0, 0}, {100, 0, 0, 100}, {200, 0, 0, 200}}, 4, 1, {50, 0, 0}, {150, 0, 0}},
      {"a smaller divisor reaches further", {{0, 0, 0, 0}, {100, 0, 0, 100}, {200, 0, 0, 200}}, 2, 1, {0, 0, 0}, {200, 0, 0}},
      {"reversal puts both points on the key", {{0, 0, 0, 0}, {100, 0, 0, 100}, {0, 0, 0, 200}}, 4, 1, {100, 0, 0}, {100, 0, 0}},
      // lenA = 5, lenB = 12, T = (0.6, 0.8, 0) + (0, 0, 1).
      {"corner with unequal sides", {{0, 0, 0, 0}, {3, 4, 0, 10}, {3, 4, 12, 30}}, 4, 1, {2.25f, 3, -1.25f}, {4.8f, 6.4f, 3}},
      // The zero-length side contributes no direction and no distance.
      {"coincident keys", {{0, 0, 0, 0}, {0, 0, 0, 10}, {10, 0, 0, 20}}, 4, 1, {0, 0, 0}, {2.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PositionKey* head = nullptr;
    for (const KeySpec& k : c.keys) key_list_append(&head, k.x, k.y, k.z, k.frame);
    path_prepare(head, c.k);
    const PositionKey* p = key_at(head, c.index);
    expect_vec({p->in_x, p->in_y, p->in_z}, c.in.x, c.in.y, c.in.z);
    expect_vec({p->out_x, p->out_y, p->out_z}, c.out.x, c.out.y, c.out.z);
    // Every case checks index 1 of three keys, so a next key exists.
    EXPECT_FLOAT_EQ(p->next_frame, p->next->frame);
    // Goes over the end keys as well: normalising a zero-length side would leave a NaN or an
    // infinity, which the comparisons at the checked key alone might not show.
    for (const PositionKey* q = head; q; q = q->next) {
      EXPECT_TRUE(std::isfinite(q->out_x) && std::isfinite(q->in_x));
    }
  }
}

// The first key's outgoing point is a quarter of the way to its neighbour: (40, 80, -120) / 4 =
// (10, 20, -30). The last key's incoming point is a quarter of the way back: 100 + (40 - 100) / 4
// = 85 in x.
TEST(PathPrepareTest, EndKeysUseAQuarterWhateverTheDivisor) {
  for (float k : {4.0f, 2.0f, 8.0f}) {
    SCOPED_TRACE(k);
    PositionKey* head = make_list({{0, 0, 0, 0}, {40, 80, -120, 10}, {100, 0, 0, 20}});
    path_prepare(head, k);
    expect_vec({head->out_x, head->out_y, head->out_z}, 10, 20, -30);
    const PositionKey* last = last_key(head);
    expect_vec({last->in_x, last->in_y, last->in_z}, 85, 20, -30);
  }
}

TEST(PathPrepareTest, EmptyAndSingleKeyListsAreLeftAlone) {
  path_prepare(nullptr, 4.0f);  // must not touch anything
  PositionKey* one = make_list({{1, 2, 3, 7}});
  // An arbitrary marker: if path_prepare wrote to a lone key, the marker would be gone.
  one->out_x = one->in_x = one->next_frame = 12345.0f;
  path_prepare(one, 4.0f);
  EXPECT_EQ(one->out_x, 12345.0f);
  EXPECT_EQ(one->in_x, 12345.0f);
  EXPECT_EQ(one->next_frame, 12345.0f);
}

// ---------------------------------------------------------------------------
// Evaluation

TEST(BezierTest, TwoKeyPathPassesItsKeysAndBendsBetweenThem) {
  Show show = two_key_show();
  const PositionKey* eye = show.tracks->tracks[0]->position_keys;
  expect_vec(get_bezier_pos(eye, 0.0f), 0, 0, 0);
  // At s = 0.5 the points 0, 25, 100, 100 weigh 1, 3, 3, 1 over 8: (75 + 300 + 100) / 8 = 59.375.
  // A straight blend of the two keys would give 50.
  expect_vec(get_bezier_pos(eye, 50.0f), 59.375f, 0, 0);
  const Vec3 at_key = get_bezier_pos(eye, 100.0f);
  // Exact equality: at a key's own frame s is 0, and the key has to come back without rounding
  // error.
  EXPECT_EQ(at_key.x, 100.0f);
  EXPECT_EQ(at_key.y, 0.0f);
  EXPECT_EQ(at_key.z, 0.0f);
}

TEST(BezierTest, ThreeKeysOnALine) {
  Show show = make_show({"cam"}, {"cam"});
  show.tracks->tracks[0]->position_keys = make_list({{0, 0, 0, 0}, {100, 0, 0, 100}, {200, 0, 0, 200}});
  anim_link(show.tracks, show.scene);
  const PositionKey* eye = show.tracks->tracks[0]->position_keys;
  EXPECT_FLOAT_EQ(eye->next->in_x, 50.0f);
  EXPECT_FLOAT_EQ(eye->next->out_x, 150.0f);
  // The points are 0, 25, 50, 100, so s = 0.5 gives (75 + 150 + 100) / 8 = 40.625.
  EXPECT_FLOAT_EQ(get_bezier_pos(eye, 50.0f).x, 40.625f);
  EXPECT_EQ(get_bezier_pos(eye, 100.0f).x, 100.0f);
  // 100, 150, 200, 200 at s = 0.5: the last real key faces the closing key.
  EXPECT_FLOAT_EQ(get_bezier_pos(eye, 150.0f).x, 168.75f);
  EXPECT_EQ(get_bezier_pos(eye, 200.0f).x, 200.0f);
}

// With one key there is no segment to search or divide by, so the time plays no part and even NaN
// gives the key. In longer lists NaN ends the program, as a death test below checks.
TEST(BezierTest, SingleKeyListIsThatKeyAtEveryTime) {
  const PositionKey* one = make_list({{1, 2, 3, 50}});
  for (float t : {-1000.0f, 0.0f, 50.0f, 1e9f, NAN}) {
    SCOPED_TRACE(t);
    const Vec3 p = get_bezier_pos(one, t);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
  }
}

TEST(BezierTest, SingleRealKeyDriftsStraightToTheOriginAfterItsFrame) {
  Show show = make_show({"cam"}, {"cam"});
  show.tracks->tracks[0]->position_keys = make_list({{300, -60, 90, 20}});
  anim_link(show.tracks, show.scene);
  const PositionKey* eye = show.tracks->tracks[0]->position_keys;
  // The one real key plus the closing key, which together form a single very long segment.
  ASSERT_EQ(list_length(eye), 2);
  expect_vec(get_bezier_pos(eye, 20.0f), 300, -60, 90);
  // Every control point lies on the line to the origin, so every point of the
  // path is the key scaled by one factor, shrinking with time.
  float previous = 1.0f;
  for (float t : {100.0f, 1000.0f, 50000.0f, 99000.0f, 99999.0f}) {
    SCOPED_TRACE(t);
    const Vec3 p = get_bezier_pos(eye, t);
    const float f = p.x / 300.0f;
    EXPECT_NEAR(p.y, -60.0f * f, 1e-3f);
    EXPECT_NEAR(p.z, 90.0f * f, 1e-3f);
    EXPECT_LT(f, previous);
    EXPECT_GE(f, 0.0f);
    previous = f;
  }
  // The factors of the four points are 1, 0.75, 0.25 and 0. One frame before the closing key 1 - s
  // is about 1e-5, which leaves about 3 * 0.25 * 1e-5 = 7.5e-6.
  EXPECT_LT(previous, 1e-5f);
}

TEST(BezierTest, TimeBeforeTheFirstKeyExtendsTheFirstSegmentBackwards) {
  Show show = make_show({"cam"}, {"cam"});
  // The first segment is 100 frames long, so time 0 gives s = (0 - 10) / 100 = -0.1. The terms of
  // the points 25, 100 and 100 are then -9.075, 3.3 and -0.1, which add up to -5.875.
  show.tracks->tracks[0]->position_keys = make_list({{0, 0, 0, 10}, {100, 0, 0, 110}});
  anim_link(show.tracks, show.scene);
  // s = -0.1 over the points 0, 25, 100, 100.
  EXPECT_NEAR(get_bezier_pos(show.tracks->tracks[0]->position_keys, 0.0f).x, -5.875f, 1e-5f);
}

// Both keys sit at frame 10, so the first segment has no length and a time before it cannot be
// turned into a finite s. The first key is expected exactly, however early the time.
TEST(BezierTest, FirstTwoKeysOnOneFrameHoldTheFirstKeyBeforeIt) {
  Show show = make_show({"cam"}, {"cam"});
  show.tracks->tracks[0]->position_keys = make_list({{5, 6, 7, 10}, {50, 0, 0, 10}, {90, 0, 0, 40}});
  anim_link(show.tracks, show.scene);
  const PositionKey* eye = show.tracks->tracks[0]->position_keys;
  for (float t : {0.0f, 9.5f, -1e6f}) {
    SCOPED_TRACE(t);
    const Vec3 p = get_bezier_pos(eye, t);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 6.0f);
    EXPECT_EQ(p.z, 7.0f);
  }
  // At the shared frame the segment that starts there is the second key's.
  expect_vec(get_bezier_pos(eye, 10.0f), 50, 0, 0);
}

TEST(BezierTest, PathIsContinuousAcrossEveryKey) {
  PositionKey* head = make_list({{0, 0, 0, 0}, {40, 10, -5, 7}, {45, 80, 30, 30}, {-20, 0, 60, 31}, {0, 0, 0, 90}});
  path_prepare(head, 4.0f);
  // Starts at the second key, since a time before the first is not on the path proper, and stops
  // before the last.
  for (const PositionKey* k = head->next; k->next; k = k->next) {
    SCOPED_TRACE(k->frame);
    // Approaches the key from the segment that ends there. The tolerance covers the small distance
    // travelled in 1e-5 frames, even in the one-frame segment from 30 to 31.
    const Vec3 before = get_bezier_pos(head, k->frame - 1e-5f);
    EXPECT_NEAR(before.x, k->x, 0.05f);
    EXPECT_NEAR(before.y, k->y, 0.05f);
    EXPECT_NEAR(before.z, k->z, 0.05f);
  }
}

// EXPECT_EXIT matches its pattern against the child's stderr only, so text printed to stdout has
// to be sent there. It is called inside the death statement, which leaves the parent's stdout
// alone.
void dup_stdout_to_stderr() { dup2(2, 1); }

TEST(BezierDeathTest, MissingListEndsTheProgram) {
  EXPECT_EXIT(
      {
        dup_stdout_to_stderr();
        get_bezier_pos(nullptr, 0.0f);
      },
      ::testing::ExitedWithCode(1), "^chybi draha kamery$");
}

TEST(BezierDeathTest, TimeAtOrPastTheLastKeyOrNotANumberEndsTheProgram) {
  Show show = two_key_show();
  const PositionKey* eye = show.tracks->tracks[0]->position_keys;
  // The closing key's own frame is already too late, as no segment starts there. NaN fails every
  // ordered comparison, so it belongs to no segment either.
  for (float t : {kClosingKeyFrame, 150000.0f, INFINITY, NAN}) {
    SCOPED_TRACE(t);
    EXPECT_EXIT(
        {
          dup_stdout_to_stderr();
          get_bezier_pos(eye, t);
        },
        ::testing::ExitedWithCode(1), "^chyba v get_bezier_pos\n$");
  }
  // An unclosed list ends at its own last key.
  const PositionKey* open = make_list({{0, 0, 0, 0}, {1, 1, 1, 10}});
  path_prepare(const_cast<PositionKey*>(open), 4.0f);
  // Frame 10 is the last key here. With no closing key behind it, even that key's own time is past
  // the path.
  EXPECT_EXIT(
      {
        dup_stdout_to_stderr();
        get_bezier_pos(open, 10.0f);
      },
      ::testing::ExitedWithCode(1), "^chyba v get_bezier_pos\n$");
}

// ---------------------------------------------------------------------------
// Linking

TEST(AnimLinkTest, TracksMeetTheFirstCameraOfTheirNameAndAreClosed) {
  // Two cameras share the name, so index 1 shows that the first match wins and that the other name
  // at index 0 is passed over.
  Show show = make_show({"other", "cam", "cam"}, {"cam"});
  Track* t = show.tracks->tracks[0];
  t->position_keys = make_list({{1, 2, 3, 0}, {4, 5, 6, 10}});
  anim_link(show.tracks, show.scene);
  EXPECT_EQ(t->camera, show.scene->cameras[1]);
  // Both heads are read after linking, because the target list was null before and gets its head
  // from it.
  for (const PositionKey* list : {t->position_keys, t->target_keys}) {
    const PositionKey* closing = last_key(list);
    EXPECT_EQ(closing->x, 0.0f);
    EXPECT_EQ(closing->y, 0.0f);
    EXPECT_EQ(closing->z, 0.0f);
    EXPECT_EQ(closing->frame, kClosingKeyFrame);
  }
  EXPECT_EQ(list_length(t->position_keys), 3);
  // No target keys: the closing key is the whole list, so the target is the
  // origin at every time.
  EXPECT_EQ(list_length(t->target_keys), 1);
  for (float t_ : {0.0f, 5.0f, 99999.0f}) expect_vec(get_bezier_pos(t->target_keys, t_), 0, 0, 0);
}

TEST(AnimLinkTest, TracksWithoutACameraAreLeftUnlinked) {
  // "Cam" differs from the camera's name only in case and the second track has no name; neither
  // may match. The third does, which shows that linking goes on past them.
  Show show = make_show({"cam"}, {"Cam", nullptr, "cam"});
  Track* unmatched = show.tracks->tracks[0];
  unmatched->position_keys = make_list({{1, 2, 3, 0}, {4, 5, 6, 10}});
  // The marker shows that an unmatched track's control points are not computed, just as its list
  // is not closed.
  unmatched->position_keys->out_x = 777.0f;
  anim_link(show.tracks, show.scene);
  EXPECT_EQ(unmatched->camera, nullptr);
  EXPECT_EQ(list_length(unmatched->position_keys), 2);
  EXPECT_EQ(unmatched->position_keys->out_x, 777.0f);
  EXPECT_EQ(unmatched->target_keys, nullptr);
  EXPECT_EQ(show.tracks->tracks[1]->camera, nullptr);
  EXPECT_EQ(show.tracks->tracks[2]->camera, show.scene->cameras[0]);
}

// ---------------------------------------------------------------------------
// Camera placement

TEST(AnimUpdateTest, FrameRangeDecidesAndOutsideItNoCameraMoves) {
  struct Case {
    std::int32_t start, end;
    float t;
    int result;
  };
  const Case cases[] = {
      {0, 300, 0.0f, 1},     {0, 300, 300.0f, 1},  {0, 300, 150.25f, 1}, {0, 300, 300.5f, -2},
      {0, 300, -0.5f, -1},   {0, 300, NAN, -1},    {10, 300, 0.0f, -1},  {0, 300, INFINITY, -2},
      // 2^24 + 1 has no float: the comparison is between numbers, not floats.
      {16777217, 16777300, 16777216.0f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at " << c.t);
    Show show = two_key_show();
    show.tracks->start_frame = c.start;
    show.tracks->end_frame = c.end;
    // A copy of the whole camera, so the memcmp below notices a change in any member, not just in
    // the position.
    const Camera before = *show.scene->cameras[0];
    EXPECT_EQ(anim_update(show.tracks, c.t), c.result);
    const Camera& after = *show.scene->cameras[0];
    const bool moved = std::memcmp(&before, &after, sizeof before) != 0;
    EXPECT_EQ(moved, c.result == 1);
  }
}

TEST(AnimUpdateTest, CameraTakesEyeAndTargetOfTheSameTimeAndItsMatrixFollows) {
  Show show = two_key_show();
  ASSERT_EQ(anim_update(show.tracks, 50.0f), 1);
  const Camera& cam = *show.scene->cameras[0];
  EXPECT_FLOAT_EQ(cam.x, 59.375f);
  EXPECT_EQ(cam.y, 0.0f);
  EXPECT_EQ(cam.z, 0.0f);
  // The target's points are 500, 550, 700, 700 in z, so the value at frame 50 is (500 + 1650 +
  // 2100 + 700) / 8 = 618.75.
  const Vec3 target = get_bezier_pos(show.tracks->tracks[0]->target_keys, 50.0f);
  EXPECT_EQ(cam.target_x, target.x);
  EXPECT_EQ(cam.target_y, target.y);
  EXPECT_EQ(cam.target_z, target.z);
  EXPECT_NE(target.z, 0.0f);
  // Row 3 is the eye, row 2 the unit direction towards the target.
  EXPECT_EQ(cam.matrix[12], cam.x);
  EXPECT_EQ(cam.matrix[13], cam.y);
  EXPECT_EQ(cam.matrix[14], cam.z);
  // The direction is rebuilt from the camera's own eye and target, so this checks the matrix
  // against them and not the curve again.
  const float dx = target.x - cam.x, dy = target.y - cam.y, dz = target.z - cam.z;
  const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
  EXPECT_NEAR(cam.matrix[8], dx / len, 1e-6f);
  EXPECT_NEAR(cam.matrix[9], dy / len, 1e-6f);
  EXPECT_NEAR(cam.matrix[10], dz / len, 1e-6f);
}

TEST(AnimUpdateTest, EmptyListsAndUnlinkedTracksMoveNothing) {
  Show empty = make_show({"cam"}, {});
  empty.tracks->end_frame = 100;
  const Camera before = *empty.scene->cameras[0];
  // The result speaks of the frame range alone: it is 1 even when there was no track to move a
  // camera.
  for (float t : {0.0f, 50.0f, 100.0f}) EXPECT_EQ(anim_update(empty.tracks, t), 1);
  EXPECT_EQ(std::memcmp(&before, empty.scene->cameras[0], sizeof before), 0);

  // An unlinked track has no closing keys and null lists; it is skipped, not
  // evaluated.
  Show unlinked = make_show({"cam"}, {"nobody"});
  unlinked.tracks->end_frame = 100;
  anim_link(unlinked.tracks, unlinked.scene);
  const Camera unlinked_before = *unlinked.scene->cameras[0];
  EXPECT_EQ(anim_update(unlinked.tracks, 50.0f), 1);
  EXPECT_EQ(std::memcmp(&unlinked_before, unlinked.scene->cameras[0], sizeof unlinked_before), 0);
}

// The frame passes the range check, as the end is inclusive, but evaluation has no segment there.
// A show's end frame therefore has to stay below the closing key's frame.
TEST(AnimUpdateDeathTest, RangeReachingTheClosingKeyEndsTheProgram) {
  Show show = two_key_show();
  show.tracks->end_frame = 100000;
  EXPECT_EXIT(
      {
        dup_stdout_to_stderr();
        anim_update(show.tracks, 100000.0f);
      },
      ::testing::ExitedWithCode(1), "^chyba v get_bezier_pos\n$");
}

// A long flight: uneven spacing and timing, sharp turns, a pause (two keys at
// one place), the target circling far off at its own key times.
TEST(AnimUpdateTest, LongFlightHitsEveryKeyAndKeepsAnOrthonormalFrame) {
  Show show = make_show({"flyer"}, {"flyer"});
  Track* t = show.tracks->tracks[0];
  std::vector<KeySpec> eye_keys, target_keys;
  float frame = 0.0f;
  for (int i = 0; i < 60; ++i) {
    const float a = 0.7f * static_cast<float>(i);
    float x = 800.0f * std::cos(a) + 37.0f * static_cast<float>(i % 7);
    float y = 150.0f * std::sin(2.3f * a) - 40.0f;
    float z = 600.0f * std::sin(a) * (1.0f + 0.1f * static_cast<float>(i % 3));
    // Key 21 takes the place of key 20, which gives the pause: a segment of zero length in space
    // but not in time.
    if (i == 21) x = eye_keys.back().x, y = eye_keys.back().y, z = eye_keys.back().z;
    eye_keys.push_back({x, y, z, frame});
    // Steps lie between 1 and 29 frames, so key frames strictly increase; the last eye key lands
    // on frame 871.
    frame += static_cast<float>(1 + (i * 13) % 29);
  }
  for (int i = 0; i < 25; ++i) {
    const float a = 0.4f * static_cast<float>(i);
    target_keys.push_back({5000.0f * std::cos(a), 30.0f * static_cast<float>(i % 4), 5000.0f * std::sin(a),
                           static_cast<float>(i * 40)});
  }
  for (const KeySpec& k : eye_keys) key_list_append(&t->position_keys, k.x, k.y, k.z, k.frame);
  for (const KeySpec& k : target_keys) key_list_append(&t->target_keys, k.x, k.y, k.z, k.frame);
  show.tracks->start_frame = 0;
  // The last target key is at 24 * 40 = 960, so the range ends at 1010 and the sweep below also
  // covers both paths heading for their closing keys.
  show.tracks->end_frame = static_cast<std::int32_t>(std::fmax(eye_keys.back().frame, target_keys.back().frame)) + 50;
  anim_link(show.tracks, show.scene);
  // A reference, so it shows the camera as each later anim_update leaves it.
  const Camera& cam = *show.scene->cameras[0];

  // At an eye key the eye has to be exact while the target is usually between keys; the loop after
  // this one checks the reverse.
  for (const KeySpec& k : eye_keys) {
    SCOPED_TRACE(k.frame);
    ASSERT_EQ(anim_update(show.tracks, k.frame), 1);
    EXPECT_EQ(cam.x, k.x);
    EXPECT_EQ(cam.y, k.y);
    EXPECT_EQ(cam.z, k.z);
  }
  for (const KeySpec& k : target_keys) {
    SCOPED_TRACE(k.frame);
    ASSERT_EQ(anim_update(show.tracks, k.frame), 1);
    EXPECT_EQ(cam.target_x, k.x);
    EXPECT_EQ(cam.target_y, k.y);
    EXPECT_EQ(cam.target_z, k.z);
  }

  int bad = 0;
  // A quarter frame is exact in a float, so the sum does not drift and the last step falls on
  // end_frame itself.
  for (float time = 0.0f; time <= static_cast<float>(show.tracks->end_frame); time += 0.25f) {
    ASSERT_EQ(anim_update(show.tracks, time), 1);
    const float* m = cam.matrix;
    // Needed beside the dot products: a NaN there would make the tolerance comparison false and
    // pass unnoticed.
    for (int i = 0; i < 16; ++i) bad += !std::isfinite(m[i]);
    bad += !std::isfinite(cam.x) + !std::isfinite(cam.y) + !std::isfinite(cam.z);
    for (int r = 0; r < 3; ++r) {
      // Starting at r covers each pair of rows once: a row with itself must give 1, two different
      // rows 0.
      for (int s = r; s < 3; ++s) {
        const float dot = m[4 * r] * m[4 * s] + m[4 * r + 1] * m[4 * s + 1] + m[4 * r + 2] * m[4 * s + 2];
        const float want = r == s ? 1.0f : 0.0f;
        if (std::fabs(dot - want) > 1e-5f) {
          ADD_FAILURE() << "rows " << r << "," << s << " at t=" << time << ": " << dot;
          ++bad;
        }
      }
    }
    // Ends the sweep early, so a broken matrix does not print a failure for thousands of times.
    if (bad > 10) break;
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
