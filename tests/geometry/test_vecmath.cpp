/*
 * Checks the vector, matrix and camera routines against hand-worked results and against properties
 * such as a round trip through an inverse. Matrices are 16 floats in rows, applied to row vectors,
 * so the translation sits in elements 12 to 14. Most tests build their input with make_affine, run
 * one routine and compare elements or transformed points. No state passes between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry/vecmath.h"
#include "scene/scene.h"

namespace {

// Rows 0 to 2 are the images of the x, y and z axes; row 3 is the image of the origin.
struct Rows {
  float r[4][3];
};

// Builds an affine matrix from three axis rows and a translation row.
void make_affine(float m[16], const Rows& rows) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m[4 * r + c] = rows.r[r][c];
    m[4 * r + 3] = (r == 3) ? 1.0f : 0.0f;
  }
}

// A tolerance of 0 demands equal values, though 0 and -0 still match.
void expect_matrix_near(const float* got, const float* want, float tol, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i;
}

// Never reads the fourth column and does no divide, so it holds only for affine matrices.
Vec3 transform_point(const float m[16], Vec3 p) {
  return Vec3{p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
              p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

TEST(VecMathTest, CrossProductAndNormalize) {
  struct Case {
    Vec3 a, b, want;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{2, 3, 4}, {5, 6, 7}, {3 * 7 - 4 * 6, 4 * 5 - 2 * 7, 2 * 6 - 3 * 5}},
  };
  for (const Case& c : cases) {
    Vec3 got = vec_cross(c.a, c.b);
    EXPECT_FLOAT_EQ(got.x, c.want.x);
    EXPECT_FLOAT_EQ(got.y, c.want.y);
    EXPECT_FLOAT_EQ(got.z, c.want.z);
  }
  // The length is sqrt(9 + 16) = 5, giving 3/5 and 4/5.
  Vec3 v{3, 0, 4};
  vec_normalize(v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
}

TEST(VecMathTest, InverseOfKnownMatrices) {
  float id[16], inv[16];
  mat_identity(id);
  // Non-zero filler makes an element that mat_inverse leaves unwritten differ from the identity.
  std::memset(inv, 0x55, sizeof inv);
  mat_inverse(id, inv);
  expect_matrix_near(inv, id, 0.0f, "identity");

  float m[16], want[16];
  make_affine(m, Rows{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 6, 7}}});
  // The new translation is the old one turned back and negated: (5, 6, 7) turns to (6, -5, 7),
  // hence (-6, 5, -7).
  make_affine(want, Rows{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-6, 5, -7}}});
  mat_inverse(m, inv);
  expect_matrix_near(inv, want, 1e-6f, "quarter turn");
}

TEST(VecMathTest, InverseUndoesAGeneralAffineMatrix) {
  float m[16], inv[16];
  make_affine(m, Rows{{{2, 0.5f, -1}, {0.25f, 3, 0}, {1, -2, 4}, {10, -20, 30}}});
  mat_inverse(m, inv);
  // The round trip below cannot notice a wrong fourth column, since transform_point ignores it.
  EXPECT_EQ(inv[3], 0.0f);
  EXPECT_EQ(inv[7], 0.0f);
  EXPECT_EQ(inv[11], 0.0f);
  EXPECT_EQ(inv[15], 1.0f);
  const Vec3 points[] = {{0, 0, 0}, {1, 2, 3}, {-7, 0.5f, 100}};
  for (const Vec3& p : points) {
    Vec3 back = transform_point(inv, transform_point(m, p));
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
    EXPECT_NEAR(back.z, p.z, 1e-3f);
  }
}

TEST(VecMathTest, SingularInverseWritesOnlyTheFirstThreeElements) {
  float m[16] = {};
  // The upper 3x3 stays zero, so the determinant is 0 despite the translation.
  m[12] = 4, m[13] = 5, m[14] = 6, m[15] = 1;
  float dst[16];
  // A distinct value per element shows both overwritten and shifted ones.
  for (int i = 0; i < 16; ++i) dst[i] = 100.0f + i;
  mat_inverse(m, dst);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dst[i], 0.0f) << i;
  for (int i = 3; i < 16; ++i) EXPECT_EQ(dst[i], 100.0f + i) << i;
}

TEST(VecMathTest, PremultiplyAppliesTheGivenMatrixFirst) {
  float m[16], r[16], before[16];
  make_affine(m, Rows{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}});
  mat_copy(before, m);
  mat_identity(r);
  mat_premultiply(m, r);
  expect_matrix_near(m, before, 0.0f, "identity on the left");

  // A pure translation tells the two orders apart: applied after the turn instead, it would stay
  // (1, 2, 3).
  make_affine(r, Rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}});
  mat_premultiply(m, r);
  // t = (1, 2, 3) turned by the quarter turn: x' = -y, y' = x.
  EXPECT_FLOAT_EQ(m[12], -2.0f);
  EXPECT_FLOAT_EQ(m[13], 1.0f);
  EXPECT_FLOAT_EQ(m[14], 3.0f);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], before[i]) << i;

  // Premultiplying by itself must not read half-updated values.
  float a[16], a2[16];
  make_affine(a, Rows{{{1, 2, 0}, {0, 1, 3}, {4, 0, 1}, {1, 1, 1}}});
  mat_copy(a2, a);
  // Destination and source are the same array here. Traced by a, p goes to (10, 2, 0) and then to
  // (11, 23, 7).
  mat_premultiply(a2, a2);
  Vec3 p{1, -1, 2};
  Vec3 twice = transform_point(a, transform_point(a, p));
  Vec3 once = transform_point(a2, p);
  EXPECT_FLOAT_EQ(once.x, twice.x);
  EXPECT_FLOAT_EQ(once.y, twice.y);
  EXPECT_FLOAT_EQ(once.z, twice.z);
}

TEST(VecMathTest, LookAtBuildsTheCameraFrame) {
  Camera cam{};
  cam.z = -512;
  look_at(&cam);
  float want[16];
  make_affine(want, Rows{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -512}}});
  expect_matrix_near(cam.matrix, want, 1e-6f, "worked example");

  // An oblique view: the rows are orthonormal and row 2 points at the target.
  Camera c2{};
  c2.x = 10, c2.y = -20, c2.z = 30;
  c2.target_x = -5, c2.target_y = 7, c2.target_z = 1;
  look_at(&c2);
  const float* m = c2.matrix;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      float dot = m[4 * a] * m[4 * b] + m[4 * a + 1] * m[4 * b + 1] + m[4 * a + 2] * m[4 * b + 2];
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << a << "," << b;
    }
  // Target minus eye: (-5 - 10, 7 + 20, 1 - 30).
  float dx = -15, dy = 27, dz = -29, len = std::sqrt(dx * dx + dy * dy + dz * dz);
  EXPECT_NEAR(m[8], dx / len, 1e-6f);
  EXPECT_NEAR(m[9], dy / len, 1e-6f);
  EXPECT_NEAR(m[10], dz / len, 1e-6f);
  EXPECT_EQ(m[12], 10.0f);
  EXPECT_EQ(m[13], -20.0f);
  EXPECT_EQ(m[14], 30.0f);
}

TEST(VecMathTest, LookAtWithoutAnOrientationKeepsThePreviousMatrix) {
  struct Case {
    const char* what;
    float eye[3], target[3];
  } cases[] = {
      {"target at the eye", {1, 2, 3}, {1, 2, 3}},
      {"straight up", {0, 0, 0}, {0, 5, 0}},
      {"straight down", {4, 9, -2}, {4, -100, -2}},
      {"NaN eye", {NAN, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    Camera cam{};
    // A valid view first, so that there is a known matrix to keep.
    cam.z = -512;
    look_at(&cam);
    float before[16];
    mat_copy(before, cam.matrix);
    cam.x = c.eye[0], cam.y = c.eye[1], cam.z = c.eye[2];
    cam.target_x = c.target[0], cam.target_y = c.target[1], cam.target_z = c.target[2];
    look_at(&cam);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(cam.matrix[i], before[i]) << c.what << " element " << i;
      // Equal infinities would pass the comparison above.
      EXPECT_TRUE(std::isfinite(cam.matrix[i])) << c.what;
    }
  }
}

}  // namespace
