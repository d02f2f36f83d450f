// The scene's tracking configuration: which tracking cameras and controllers are live, which object is the
// stage root and whether the scene is a duel scene. It sits on "Text_Gyroscope"; gameplay reaches it through
// `world.Instance<CheckGyroscope>()`.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class CheckGyroscope : public Component {
  public:
    static void Reflect(TypeBuilder<CheckGyroscope>& t);

    /// The markerless kit's camera; destroyed when the configuration is created.
    Ref<SceneObject> arCamera;
    /// The world-tracking camera; it carries the placement reticle (SpawnTarget).
    Ref<SceneObject> xrCamera;
    /// The world-tracking kit's controller (WorldTrackingController).
    Ref<SceneObject> xrController;
    /// The stage root, "ARPlane": the vehicle and the props are its descendants.
    Ref<SceneObject> arPlane;
    /// The reticle sprite; the hangar colours it to show whether the chosen helicopter is unlocked.
    Ref<SceneObject> spawnSprite;
    /// World tracking in use; always true once created.
    bool useXR = false;
    /// Designer-set: true in the duel scenes.
    bool useMultiplayer = false;

    /// Becomes the world's instance and switches the scene to world tracking.
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace rs
