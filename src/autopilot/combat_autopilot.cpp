/*
 * Plays the combat duel as a state machine. Each update first checks that the scene is still a
 * duel and within the time limit, then does the work of one phase and returns, so a phase change
 * takes effect on the next update. Both clocks run on unscaled time, so slowing or pausing the
 * game does not stretch the limits; `startTime_` is set once, while `Enter` restarts `phaseTime_`.
 * Buttons are looked up once by the operation they call, kept as widget paths and pressed through
 * the UI system, with `held_` recording which are down.
 */
#include "autopilot/combat_autopilot.h"

#include <cmath>

#include "arstage/duel_state.h"
#include "arstage/spawn_script.h"
#include "flight/movement_transformer.h"
#include "netsync/generic_network_manager.h"
#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/hold_button.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"

namespace rs {

namespace {

// In the order of the `Button` enum: one index serves this table, `buttonPaths_` and `held_`.
constexpr const char* kButtonOperations[] = {"TurnLeft", "TurnRight", "MoveForward"};

}  // namespace

void CombatAutopilot::Reflect(TypeBuilder<CombatAutopilot>& t) {
    t.Field("timeLimit", &CombatAutopilot::timeLimit)
        .Field("lingerAfterEnd", &CombatAutopilot::lingerAfterEnd)
        .Field("keepDistance", &CombatAutopilot::keepDistance)
        .Field("quitWhenDone", &CombatAutopilot::quitWhenDone);
}
RS_COMPONENT(CombatAutopilot)

CombatAutopilot& CombatAutopilot::Attach(World& world) {
    return AttachOnce<CombatAutopilot>(world, "Autopilot");
}

void CombatAutopilot::Start() {
    startTime_ = phaseTime_ = world().time().unscaledTimeAsDouble();
}

void CombatAutopilot::Enter(Phase phase) {
    phase_ = phase;
    phaseTime_ = world().time().unscaledTimeAsDouble();
}

bool CombatAutopilot::FindButtons() {
    buttonPaths_ = {};
    for (HoldButton* button : world().FindObjectsOfType<HoldButton>()) {
        for (const UiCall& call : button->onPress.calls) {
            for (int b = 0; b < kButtonCount; ++b) {
                // The first button found for an operation is kept; a later one bound to the same
                // call is ignored.
                if (call.method == kButtonOperations[b] && buttonPaths_[b].empty())
                    buttonPaths_[b] = button->gameObject().Path();
            }
        }
    }
    for (int b = 0; b < kButtonCount; ++b) {
        if (buttonPaths_[b].empty()) {
            Fail(std::string("the scene has no on-screen button that calls ") + kButtonOperations[b]);
            return false;
        }
    }
    return true;
}

void CombatAutopilot::Hold(Button button, bool down) {
    // Only changes reach the UI, so `Steer` can state the wanted buttons every frame without
    // pressing one twice.
    if (held_[button] == down) return;
    held_[button] = down;
    UiSystem& ui = world().System<UiSystem>();
    if (down) {
        ui.PressWidget(buttonPaths_[button]);
    } else {
        ui.ReleaseWidget(buttonPaths_[button]);
    }
}

void CombatAutopilot::LetGo() {
    for (int b = 0; b < kButtonCount; ++b)
        Hold(static_cast<Button>(b), false);
}

void CombatAutopilot::Steer(const Movement_Transformer& own, const Movement_Transformer& opponent) {
    const Vector3 to = opponent.transform().position() - own.transform().position();
    const Vector3 forward = own.transform().forward();
    // Yaw measured from the z axis towards x, hence the argument order: an opponent at (1, 0, 1)
    // from the robot gives 45 degrees. Height plays no part.
    const float wanted = std::atan2(to.x, to.z) * Mathf::Rad2Deg;
    const float heading = std::atan2(forward.x, forward.z) * Mathf::Rad2Deg;
    // The shortest signed turn, positive to the right: from a heading of 170 to a wanted -170
    // degrees it is 20, not -340.
    const float error = Mathf::DeltaAngle(heading, wanted);
    const bool facing = std::fabs(error) <= kAimTolerance;
    // Let go of a turn before pressing the other: both share one stop on the panel.
    if (facing || error > 0.0f) Hold(kTurnLeft, false);
    if (facing || error < 0.0f) Hold(kTurnRight, false);
    if (!facing) Hold(error > 0.0f ? kTurnRight : kTurnLeft, true);
    // Walks only while aimed: an error of 10 degrees lets go of forward until the turn has brought
    // it down to 8. The distance is horizontal, so a height difference cannot keep the robot
    // walking.
    Hold(kForward, facing && Vector3(to.x, 0.0f, to.z).magnitude() > keepDistance);
}

void CombatAutopilot::Update() {
    if (IsDone()) return;
    const double now = world().time().unscaledTimeAsDouble();
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (!session || !DuelState::Read(world()).multiplayer) {
        Fail("scene '" + world().activeSceneName() + "' is not a duel scene");
        return;
    }
    // The limit counts from `Start` across the phases, not per phase. Linger is exempt because the
    // match has ended by then.
    if (phase_ != Phase::Linger && now - startTime_ > timeLimit) {
        Fail("the duel has not ended after " + std::to_string(static_cast<int>(timeLimit)) + " s");
        return;
    }
    switch (phase_) {
        case Phase::FindControls: {
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            if (!spawn) {
                Fail("the duel scene has no spawn button");
                return;
            }
            spawnPath_ = spawn->gameObject().Path();
            if (!FindButtons()) return;
            Enter(Phase::AwaitSession);
            return;
        }
        case Phase::AwaitSession:
            // An id of -1 means the session has not given this device one yet. The delay counts
            // from `Start`, so a late id adds no further wait.
            if (session->playerNetworkId == -1 || now - startTime_ < kFirstPressAfter) return;
            LogInfo("Autopilot: in the combat duel as player " + std::to_string(session->playerNetworkId));
            world().System<UiSystem>().ClickWidget(spawnPath_);
            Enter(Phase::Spawn);
            return;
        case Phase::Spawn:
            if (!FindOwnVehicle(world())) {
                // The phase clock was restarted right after the click, so the robot has three
                // seconds from then to appear.
                if (now - phaseTime_ > 3.0) Fail("pressing the spawn button did not spawn the robot");
                return;
            }
            Enter(Phase::AwaitMatch);
            return;
        case Phase::AwaitMatch:
            if (!session->matchStarted) return;
            LogInfo("Autopilot: the duel has started");
            Enter(Phase::Fight);
            return;
        case Phase::Fight: {
            // Tested before the robot is looked up, so that a robot already gone when the match
            // ends does not count as a failure.
            if (session->matchEnded) {
                LetGo();
                const Text* result = session->matchEndPanel
                                         ? session->matchEndPanel->GetComponentInChildren<Text>(true)
                                         : nullptr;
                LogInfo("Autopilot: the duel is over: \"" + (result ? result->text : std::string()) + "\"");
                Enter(Phase::Linger);
                return;
            }
            SceneObject* ownObject = FindOwnVehicle(world());
            const Movement_Transformer* own =
                ownObject ? ownObject->GetComponent<Movement_Transformer>() : nullptr;
            if (!own) {
                Fail("the own robot went away");
                return;
            }
            const Movement_Transformer* opponent = nullptr;
            for (const Movement_Transformer* robot : world().FindObjectsOfType<Movement_Transformer>())
                if (robot != own) opponent = robot;
            if (opponent) {
                Steer(*own, *opponent);
            } else {
                // With no opponent in the scene the robot stands still instead of keeping its last
                // steering; the time limit bounds the wait.
                LetGo();
            }
            return;
        }
        case Phase::Linger: {
            const bool panelShown = session->matchEndPanel && session->matchEndPanel->ActiveInHierarchy();
            // Pushes the clock on while the panel is hidden, so the wait counts from its
            // appearance: last hidden at 10 s, the run finishes at 13 s with the default of 3.
            if (!panelShown) phaseTime_ = now;
            if (now - phaseTime_ >= lingerAfterEnd) Finish();
            return;
        }
    }
}

}  // namespace rs
