/*
 * Derives the scroll from the object's own motion: Update compares this frame's world position
 * with the last, signs the distance and adds it to the offset written to the material.
 */
#include "flight/roll_tank_tracks.h"

#include <cmath>

#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void Roll_Tank_Tracks::Reflect(TypeBuilder<Roll_Tank_Tracks>& t) {
    t.Field("scrollSpeed", &Roll_Tank_Tracks::scrollSpeed)
        .Field("oldPosition", &Roll_Tank_Tracks::oldPosition)
        .Field("newPosition", &Roll_Tank_Tracks::newPosition)
        .Field("distance", &Roll_Tank_Tracks::distance)
        .Field("offset", &Roll_Tank_Tracks::offset)
        .Field("rend", &Roll_Tank_Tracks::rend);
}
RS_COMPONENT(Roll_Tank_Tracks)

void Roll_Tank_Tracks::Update() {
    newPosition = transform().position();
    distance = Vector3::Distance(oldPosition, newPosition);
    // Where it was lies behind it: it moved forwards.
    if (transform().InverseTransformPoint(oldPosition).z < 0.0f) distance = -distance;
    // Must come after the distance and its sign, which both read the old position.
    oldPosition = newPosition;
    // Driving 0.1 forwards with scrollSpeed 18, a 0.02 s frame and scale 1 adds -0.036; fmod keeps
    // the sign, so the offset may be negative.
    offset = std::fmod(
        offset + distance * scrollSpeed * world().time().deltaTime() / transform().lossyScale().z, kWrap);
    if (!rend) return;
    rend->material.SetTextureOffset("_MainTex", {0.0f, offset});
    rend->material.SetTextureOffset("_BumpMap", {0.0f, offset});
}

}  // namespace rs
