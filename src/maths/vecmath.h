// 3-vectors and 4x4 matrices: row vectors, translation in row 3.
// m[4*r + c] is row r, column c. Pure arithmetic on caller storage.
#pragma once

struct Vec3 {
  float x, y, z;
};

void vec_normalize(Vec3& v);
Vec3 vec_cross(const Vec3& a, const Vec3& b);

void mat_identity(float m[16]);
void mat_copy(float dst[16], const float src[16]);
// m <- r * m (applies r first, then the old m).
void mat_premultiply(float m[16], const float r[16]);
// dst <- inverse of the affine matrix src; src and dst must differ. A singular
// 3x3 block writes dst[0..2] only.
void mat_inverse(const float src[16], float dst[16]);
