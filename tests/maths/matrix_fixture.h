// Building and comparing 4x4 matrices in tests (row vectors, translation in row 3).
#pragma once

#include <gtest/gtest.h>

struct Rows {
  float r[4][3];
};

// Builds an affine matrix from three axis rows and a translation row.
inline void make_affine(float m[16], const Rows& rows) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m[4 * r + c] = rows.r[r][c];
    m[4 * r + 3] = (r == 3) ? 1.0f : 0.0f;
  }
}

inline void expect_matrix_near(const float* got, const float* want, float tol, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i;
}
