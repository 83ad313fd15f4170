/*
 * Pins down the conventions of the vector and matrix routines with small hand-computed cases:
 * points are row vectors, the translation sits in elements 12 to 14, and premultiplying puts the
 * given matrix in front. Where a whole matrix is awkward to predict, the tests push points through
 * it and compare where they land.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "maths/matrix_fixture.h"
#include "maths/vecmath.h"

namespace {

// Computes p * m with an implied w of 1. The fourth column is not read, so this holds for affine
// matrices only and cannot show an error in that column.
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
  // The length is 5, so the result is (3/5, 0, 4/5).
  Vec3 v{3, 0, 4};
  vec_normalize(v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
}

TEST(VecMathTest, InverseOfKnownMatrices) {
  float id[16], inv[16];
  mat_identity(id);
  // Filled with a nonzero pattern so that an element the inverse fails to write shows up, even
  // where zero is expected.
  std::memset(inv, 0x55, sizeof inv);
  mat_inverse(id, inv);
  expect_matrix_near(inv, id, 0.0f, "identity");

  float m[16], want[16];
  make_affine(m, Rows{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 6, 7}}});
  // The inverse of a rotation is its transpose. Its translation is (5, 6, 7) turned back, which is
  // (6, -5, 7), and negated: (-6, 5, -7).
  make_affine(want, Rows{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-6, 5, -7}}});
  mat_inverse(m, inv);
  expect_matrix_near(inv, want, 1e-6f, "quarter turn");
}

TEST(VecMathTest, InverseUndoesAGeneralAffineMatrix) {
  float m[16], inv[16];
  make_affine(m, Rows{{{2, 0.5f, -1}, {0.25f, 3, 0}, {1, -2, 4}, {10, -20, 30}}});
  mat_inverse(m, inv);
  // The fourth column must be exact, and the point checks below do not look at it.
  EXPECT_EQ(inv[3], 0.0f);
  EXPECT_EQ(inv[7], 0.0f);
  EXPECT_EQ(inv[11], 0.0f);
  EXPECT_EQ(inv[15], 1.0f);
  const Vec3 points[] = {{0, 0, 0}, {1, 2, 3}, {-7, 0.5f, 100}};
  for (const Vec3& p : points) {
    Vec3 back = transform_point(inv, transform_point(m, p));
    // The intermediate coordinates reach 437, where neighbouring floats are about 3e-5 apart, so
    // the tolerance is wider than for the quarter turn.
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
    EXPECT_NEAR(back.z, p.z, 1e-3f);
  }
}

TEST(VecMathTest, SingularInverseWritesOnlyTheFirstThreeElements) {
  // The 3x3 part is all zero, so its determinant is 0 while the translation is not.
  float m[16] = {};
  m[12] = 4, m[13] = 5, m[14] = 6, m[15] = 1;
  float dst[16];
  // A different value in each element shows which ones were written; whole numbers this small are
  // exact in a float.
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

  make_affine(r, Rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}});
  mat_premultiply(m, r);
  // t = (1, 2, 3) turned by the quarter turn: x' = -y, y' = x.
  EXPECT_FLOAT_EQ(m[12], -2.0f);
  EXPECT_FLOAT_EQ(m[13], 1.0f);
  EXPECT_FLOAT_EQ(m[14], 3.0f);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
  // The matrix in front has an identity 3x3 part, so only the translation row may change.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], before[i]) << i;

  // Premultiplying by itself must not read half-updated values.
  float a[16], a2[16];
  make_affine(a, Rows{{{1, 2, 0}, {0, 1, 3}, {4, 0, 1}, {1, 1, 1}}});
  mat_copy(a2, a);
  mat_premultiply(a2, a2);
  // By hand, p goes to (10, 2, 0) and then to (11, 23, 7).
  Vec3 p{1, -1, 2};
  Vec3 twice = transform_point(a, transform_point(a, p));
  Vec3 once = transform_point(a2, p);
  EXPECT_FLOAT_EQ(once.x, twice.x);
  EXPECT_FLOAT_EQ(once.y, twice.y);
  EXPECT_FLOAT_EQ(once.z, twice.z);
}

}  // namespace
