/*
 * Exercises look_at, which reads a camera's eye and target and writes its matrix in place. One
 * test compares a simple view with known rows and checks an oblique view by its properties. The
 * other gives eye and target pairs with no usable direction and expects the matrix of an earlier
 * call to survive.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "maths/matrix_fixture.h"
#include "maths/vecmath.h"
#include "scene/scene.h"

namespace {

TEST(LookAtTest, LookAtBuildsTheCameraFrame) {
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
  // Target minus eye: -5 - 10 = -15, 7 + 20 = 27, 1 - 30 = -29. Elements 8 to 10 must be this
  // vector scaled to unit length.
  float dx = -15, dy = 27, dz = -29, len = std::sqrt(dx * dx + dy * dy + dz * dz);
  EXPECT_NEAR(m[8], dx / len, 1e-6f);
  EXPECT_NEAR(m[9], dy / len, 1e-6f);
  EXPECT_NEAR(m[10], dz / len, 1e-6f);
  EXPECT_EQ(m[12], 10.0f);
  EXPECT_EQ(m[13], -20.0f);
  EXPECT_EQ(m[14], 30.0f);
}

TEST(LookAtTest, LookAtWithoutAnOrientationKeepsThePreviousMatrix) {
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
    cam.z = -512;
    // This first call has a valid direction, so the failing call below has a real orientation to
    // preserve.
    look_at(&cam);
    float before[16];
    mat_copy(before, cam.matrix);
    cam.x = c.eye[0], cam.y = c.eye[1], cam.z = c.eye[2];
    cam.target_x = c.target[0], cam.target_y = c.target[1], cam.target_z = c.target[2];
    look_at(&cam);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(cam.matrix[i], before[i]) << c.what << " element " << i;
      EXPECT_TRUE(std::isfinite(cam.matrix[i])) << c.what;
    }
  }
}

}  // namespace
