// A character controller: an upright capsule moved by code, not by forces. Move slides it along the
// colliders it meets; a floor (a surface less steep than slopeLimit) stops it and makes it grounded.
// The capsule ignores the object's rotation and scale. Raycasts and triggers see it as a collider.
#pragma once

#include "platform/physics/collider.h"

namespace rs {

/// Sides of the capsule that touched something during the last Move; combine with &.
enum CollisionFlags : int { CollisionNone = 0, CollisionSides = 1, CollisionAbove = 2, CollisionBelow = 4 };

class CharacterController : public Collider {
  public:
    float radius = 0.5f;
    /// End to end, caps included.
    float height = 2.0f;
    /// Steepest floor, in degrees from horizontal; steeper surfaces are walls.
    float slopeLimit = 45.0f;
    /// Gap kept between the capsule and what it touches.
    float skinWidth = 0.01f;
    /// Moves shorter than this are ignored.
    float minMoveDistance = 0.0f;

    static void Reflect(TypeBuilder<CharacterController>& t);

    /// Moves by `motion` (world units), sliding along colliders; returns the CollisionFlags it touched.
    int Move(Vector3 motion);
    /// Walks at `speed` units per second horizontally for this frame, falling under gravity; returns
    /// isGrounded.
    bool SimpleMove(Vector3 speed);

    /// True when the last move ended on a floor.
    bool IsGrounded() const { return grounded_; }
    int collisionFlags() const { return flags_; }
    /// Velocity of the last move (actual displacement over the frame time).
    Vector3 velocity() const { return velocity_; }

    std::unique_ptr<btCollisionShape> BuildShape(Vector3 lossyScale, std::string& outError) const override;
    ShapeKey Key(Vector3 lossyScale) const override;

  private:
    bool grounded_ = false;
    int flags_ = CollisionNone;
    Vector3 velocity_;
    float fallSpeed_ = 0.0f;
};

}  // namespace rs
