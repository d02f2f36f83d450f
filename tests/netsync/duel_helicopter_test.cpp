// The duel helicopter of the project's content streamed between two devices whose stages stand at different
// places: the other device's copy takes the owner's pose relative to its own props holder.
#include <gtest/gtest.h>

#include "netsync/generic_network_manager.h"
#include "netsync/generic_network_transform.h"
#include "platform/core/scene_object.h"
#include "testing/loopback_transport.h"
#include "testing/test_world.h"

namespace rs::testing {
namespace {

// The world owns the manager and the helicopter. Moving a Device moves the unique_ptr but not the
// World behind it, so both raw pointers survive the return from MakeDevice and end with the world.
struct Device {
    std::unique_ptr<World> world;
    GenericNetworkManager* manager = nullptr;
    Transform* heli = nullptr;
};

Device MakeDevice(int playerId, Vector3 stagePosition, float stageYaw) {
    Device d;
    d.world = MakeWorld(ProjectContent());
    d.manager = &d.world->CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
    SceneObject& stage = d.world->CreateObject("ARPlane");
    stage.transform().SetPositionAndRotation(stagePosition, Quaternion::Euler(0, stageYaw, 0));
    SceneObject& holder = d.world->CreateObject("MatchObjects", &stage.transform());
    SceneObject* heli = d.world->Instantiate("DuelWrenlet", &holder.transform());
    // The name is shared by both devices and equals the owner's player id: device 0 moves this
    // helicopter, device 1 follows it.
    heli->name = "0";
    heli->transform().SetLocalPosition({0, 0.2f, 0});
    d.heli = &heli->transform();
    d.world->Step(1.0f / 60.0f);
    d.manager->playerNetworkId = playerId;
    return d;
}

TEST(NetDuelHelicopter, FollowsItsOwnerOnEachDevicesStage) {
    auto network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    Device host = MakeDevice(0, {0, 0.75f, 0}, 0);
    Device client = MakeDevice(1, {1.5f, 0, -0.5f}, 90);
    network->Join(*host.world, 0);
    network->Join(*client.world, 1);
    ASSERT_NE(host.heli->gameObject().GetComponent<GenericNetworkTransform>(), nullptr);

    // Frame 60 ends at local (0.3, 0.2, 0.12) with a yaw of 45 degrees.
    for (int frame = 1; frame <= 60; ++frame) {
        host.heli->SetLocalPosition({0.005f * frame, 0.2f, 0.002f * frame});
        host.heli->SetLocalRotation(Quaternion::Euler(0, 0.75f * frame, 0));
        network->StepAll();
    }
    // The owner stands still for twelve more frames, so the last pose can go out and the copy can
    // finish its way there before the two are compared.
    network->StepAll(12);
    const Vector3 owner = host.heli->localPosition(), copy = client.heli->localPosition();
    EXPECT_NEAR(copy.x, owner.x, 1e-3f);
    EXPECT_NEAR(copy.y, owner.y, 1e-3f);
    EXPECT_NEAR(copy.z, owner.z, 1e-3f);
    EXPECT_LT(Quaternion::Angle(client.heli->localRotation(), host.heli->localRotation()), 0.1f);
    // A copy of the world pose would make this distance 0. The stages stand about 1.75 units
    // apart, so equal local poses must lie well away from each other.
    EXPECT_GT(Vector3::Distance(client.heli->position(), host.heli->position()), 1.0f);
    EXPECT_EQ(client.world->log().Count(LogLevel::Error), 0u);
}

}  // namespace
}  // namespace rs::testing
