/*
 * Paints the room by casting one ray per panorama pixel: Shade finds the nearer of the table box
 * and the room's own faces, then colours the hit point with a procedural pattern. The patterns
 * draw on an integer hash instead of a random generator, so the same layout and size give the same
 * picture on each run. Colours stay floats until Byte clamps and rounds them.
 */
#include "platform/device/demo_room.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/core/mathf.h"

namespace rs {

namespace {

struct Rgb {
    float r, g, b;
};

// The mixing relies on overflow wrapping around, so the coordinates, which may be negative, are
// converted to unsigned before they are multiplied.
std::uint32_t Hash(int x, int y, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float Hash01(int x, int y, int seed) {
    // Keeps the low 16 bits, so both 0 and 1 are possible results.
    return static_cast<float>(Hash(x, y, seed) & 0xffffu) / 65535.0f;
}

/// Smooth value noise in [0, 1].
float Noise(float x, float y, int seed) {
    // A plain cast would round towards zero; floor puts x = -0.3 in cell -1 with fx = 0.7.
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    // The easing has zero slope at the cell borders, so neighbouring cells meet without a crease.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = Hash01(ix, iy, seed), b = Hash01(ix + 1, iy, seed);
    float c = Hash01(ix, iy + 1, seed), d = Hash01(ix + 1, iy + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

Rgb Scale(Rgb c, float s) {
    return {c.r * s, c.g * s, c.b * s};
}

Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

/// Distance along the ray to an axis-aligned box seen from outside, or -1; `outAxis` is the face's axis.
float HitBoxOutside(Vector3 o, Vector3 d, Vector3 mn, Vector3 mx, int& outAxis) {
    // Keeps the overlap of three slabs: the latest entry and the earliest exit. From the eye (0,
    // 1.45, -1.3) along (0, -0.6, 0.8), y is entered at 1.17 and left at 1.25, z is entered at
    // 1.06 and left at 2.19, so the hit is at 1.17 on axis 1, the top face.
    float tNear = -1e30f, tFar = 1e30f;
    int axis = -1;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(d[k]) < 1e-9f) {
            // A ray parallel to this pair of faces misses unless it starts between them.
            if (o[k] < mn[k] || o[k] > mx[k]) return -1.0f;
            continue;
        }
        float t0 = (mn[k] - o[k]) / d[k], t1 = (mx[k] - o[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > tNear) {
            tNear = t0;
            axis = k;
        }
        tFar = std::min(tFar, t1);
    }
    // A box behind the origin or around it has its entry at or below zero and counts as a miss.
    if (tNear > tFar || tNear <= 0.0f) return -1.0f;
    outAxis = axis;
    return tNear;
}

Rgb Floor(float x, float z) {
    // Planks 0.18 wide along x, with seams and a tone per plank.
    float plank = z / 0.18f;
    // z = 0.5 is 2.78 planks, so row 2 at 0.78 across; the dark seam takes the first 0.05 of a
    // plank.
    int row = static_cast<int>(std::floor(plank));
    float across = plank - static_cast<float>(row);
    // Each row gets its own shift, so the 1.3 long boards do not all end on one line.
    float offset = Hash01(row, 7, 3) * 1.7f;
    int board = static_cast<int>(std::floor((x + offset) / 1.3f));
    float tone = 0.8f + 0.35f * Hash01(row, board, 5);
    float grain = 0.85f + 0.15f * Noise(x * 9.0f, z * 60.0f, 11);
    Rgb wood = Scale({0.55f, 0.38f, 0.24f}, tone * grain);
    if (across < 0.05f) wood = Scale(wood, 0.45f);
    return wood;
}

Rgb Wall(int wall, float along, float y) {
    static constexpr Rgb kWallColors[4] = {
        {0.78f, 0.74f, 0.62f}, {0.62f, 0.72f, 0.78f}, {0.76f, 0.64f, 0.62f}, {0.66f, 0.76f, 0.62f}};
    Rgb c = Scale(kWallColors[wall], 0.9f + 0.1f * Noise(along * 5.0f, y * 5.0f, 20 + wall));
    float panel = along / 0.75f;
    if (panel - std::floor(panel) < 0.02f) c = Scale(c, 0.82f);
    if (y < 0.12f) c = {0.92f, 0.92f, 0.9f};  // skirting board
    if (y > 0.12f && y < 0.14f) c = {0.35f, 0.3f, 0.28f};
    // A window or a picture per wall, at a different place each.
    float cx = -1.4f + 0.95f * static_cast<float>(wall);
    // The centres step from -1.4 on wall 0 to 1.45 on wall 3; even walls get the window, odd ones
    // the picture.
    if (wall % 2 == 0 && std::fabs(along - cx) < 0.6f && y > 0.9f && y < 2.1f) {
        bool frame = std::fabs(along - cx) > 0.55f || y < 0.95f || y > 2.05f || std::fabs(along - cx) < 0.02f;
        c = frame ? Rgb{0.95f, 0.95f, 0.95f}
                  : Mix({0.55f, 0.75f, 0.95f}, {0.95f, 0.97f, 1.0f}, (y - 0.9f) / 1.2f);
    } else if (wall % 2 == 1 && std::fabs(along - cx) < 0.45f && y > 1.1f && y < 1.7f) {
        bool frame = std::fabs(along - cx) > 0.41f || y < 1.14f || y > 1.66f;
        float stripes = std::sin(along * 23.0f + y * 9.0f) * 0.5f + 0.5f;
        c = frame ? Rgb{0.25f, 0.18f, 0.12f} : Mix({0.85f, 0.45f, 0.2f}, {0.2f, 0.35f, 0.6f}, stripes);
    }
    return c;
}

Rgb Ceiling(float x, float z) {
    Rgb c = Scale({0.93f, 0.93f, 0.91f}, 0.95f + 0.05f * Noise(x * 3.0f, z * 3.0f, 40));
    if (std::fabs(x) < 0.5f && std::fabs(z) < 0.5f) c = {1.0f, 1.0f, 0.96f};
    return c;
}

Rgb TableTop(float x, float z, int axis) {
    float grain = 0.8f + 0.2f * Noise(x * 40.0f, z * 4.0f, 50);
    Rgb wood = Scale({0.72f, 0.52f, 0.32f}, grain);
    return axis == 1 ? wood : Scale(wood, 0.6f);
}

Rgb Shade(const DemoRoomLayout& room, Vector3 dir) {
    const Vector3 o = room.eye;
    int axis = -1;
    float tTable = HitBoxOutside(o, dir, room.tableMin, room.tableMax, axis);
    // Inside the room every ray leaves through one face: the nearest positive exit.
    float tRoom = 1e30f;
    int roomAxis = 0;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(dir[k]) < 1e-9f) continue;
        // Tests just the face the ray is heading for: along +z from z = -1.3, the wall at 3 is 4.3
        // away.
        float t = ((dir[k] > 0 ? room.roomMax[k] : room.roomMin[k]) - o[k]) / dir[k];
        if (t > 0 && t < tRoom) {
            tRoom = t;
            roomAxis = k;
        }
    }
    Rgb c;
    float t = tRoom;
    if (tTable > 0.0f && tTable < tRoom) {
        Vector3 p = o + dir * tTable;
        c = TableTop(p.x, p.z, axis);
        t = tTable;
    } else {
        Vector3 p = o + dir * tRoom;
        if (roomAxis == 1) {
            c = dir.y < 0 ? Floor(p.x, p.z) : Ceiling(p.x, p.z);
            if (dir.y < 0) {
                // The table's shadow on the floor.
                float dx = std::max({room.tableMin.x - p.x, 0.0f, p.x - room.tableMax.x});
                float dz = std::max({room.tableMin.z - p.z, 0.0f, p.z - room.tableMax.z});
                float d = std::sqrt(dx * dx + dz * dz);
                // Brightness is 0.55 right below the table and reaches 1 at 0.35 from its edge; at
                // 0.175 it is 0.775.
                c = Scale(c, 0.55f + 0.45f * Mathf::Clamp01(d / 0.35f));
            }
        } else if (roomAxis == 0) {
            // The signs make `along` grow to the right on all four walls, as seen from inside the
            // room.
            c = dir.x > 0 ? Wall(1, -p.z, p.y) : Wall(3, p.z, p.y);
        } else {
            c = dir.z > 0 ? Wall(0, p.x, p.y) : Wall(2, -p.x, p.y);
        }
    }
    return Scale(c, 1.0f - 0.05f * Mathf::Clamp01(t / 6.0f));
}

std::uint8_t Byte(float v) {
    return static_cast<std::uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f));
}

}  // namespace

Image RenderDemoRoomPanorama(const DemoRoomLayout& layout, int width, int height) {
    if (width < 1 || height < 1) return {};
    Image out(width, height);
    for (int y = 0; y < height; ++y) {
        float pitch =
            ((static_cast<float>(y) + 0.5f) / static_cast<float>(height) * 180.0f - 90.0f) * Mathf::Deg2Rad;
        float cp = std::cos(pitch), sp = std::sin(pitch);
        for (int x = 0; x < width; ++x) {
            // Samples pixel centres: at width 2048, columns 1023 and 1024 look 0.09 degrees left
            // and right of yaw 0. DeviceSystem::CutPanorama inverts this mapping, so the two must
            // change together.
            float yaw = ((static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 360.0f - 180.0f) *
                        Mathf::Deg2Rad;
            // Yaw turns clockwise seen from above (+x is to the right of +z); pitch down is positive.
            Vector3 dir{std::sin(yaw) * cp, -sp, std::cos(yaw) * cp};
            Rgb c = Shade(layout, dir);
            out.SetPixel(x, y, Byte(c.r), Byte(c.g), Byte(c.b));
        }
    }
    return out;
}

const Image& DemoRoomPanorama() {
    // Rendered during the first call, which casts about two million rays; later calls return the
    // same image.
    static const Image panorama = RenderDemoRoomPanorama(kDemoRoom, 2048, 1024);
    return panorama;
}

}  // namespace rs
