#include "maths/vecmath.h"

#include <cmath>
#include <initializer_list>

void vec_normalize(Vec3& v) {
  const float len = static_cast<float>(std::sqrt(static_cast<double>(v.x) * v.x +
                                                 static_cast<double>(v.y) * v.y +
                                                 static_cast<double>(v.z) * v.z));
  v.x /= len;
  v.y /= len;
  v.z /= len;
}

Vec3 vec_cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void mat_identity(float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void mat_copy(float dst[16], const float src[16]) {
  for (int i = 0; i < 16; ++i) dst[i] = src[i];
}

void mat_premultiply(float m[16], const float r[16]) {
  // The product goes through a temporary so that m is never read half-updated.
  float t[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      t[4 * i + j] = r[4 * i + 0] * m[0 + j] + r[4 * i + 1] * m[4 + j] +
                     r[4 * i + 2] * m[8 + j] + r[4 * i + 3] * m[12 + j];
  mat_copy(m, t);
}

void mat_inverse(const float src[16], float dst[16]) {
  const float* s = src;
  float* o = dst;
  o[0] = s[5] * s[10] - s[6] * s[9];
  o[1] = s[2] * s[9] - s[1] * s[10];
  o[2] = s[1] * s[6] - s[2] * s[5];
  const float det = s[0] * o[0] + s[4] * o[1] + s[8] * o[2];
  // A singular block has no inverse: the rest of dst is left as it was, and
  // callers that care test the determinant's effect themselves.
  if (det == 0.0f) return;
  o[4] = s[6] * s[8] - s[4] * s[10];
  o[5] = s[0] * s[10] - s[2] * s[8];
  o[6] = s[2] * s[4] - s[0] * s[6];
  o[8] = s[4] * s[9] - s[5] * s[8];
  o[9] = s[1] * s[8] - s[0] * s[9];
  o[10] = s[0] * s[5] - s[1] * s[4];
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) o[i] /= det;
  o[12] = -(s[12] * o[0] + s[13] * o[4] + s[14] * o[8]);
  o[13] = -(s[12] * o[1] + s[13] * o[5] + s[14] * o[9]);
  o[14] = -(s[12] * o[2] + s[13] * o[6] + s[14] * o[10]);
  o[3] = o[7] = o[11] = 0.0f;
  o[15] = 1.0f;
}
