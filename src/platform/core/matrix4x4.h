// Column-major 4x4 float matrix: transform composition for the renderer and the physics bridge.
#pragma once

#include <array>

#include "platform/core/quaternion.h"
#include "platform/core/vector3.h"

namespace rs {

struct Matrix4x4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // m[col * 4 + row]

    static Matrix4x4 identity() { return {}; }
    static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector3 MultiplyPoint(Vector3 p) const;
    Vector3 MultiplyVector(Vector3 v) const;
    /// General inverse; the identity when the matrix is singular.
    Matrix4x4 inverse() const;
};

}  // namespace rs
