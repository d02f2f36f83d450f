/*
 * Steers a walking rig by device tilt and by the camera picture. Start loads the tuning values,
 * puts this object under a new rig and opens the camera image. Each Update then tilts this object
 * and moves the rig from the acceleration, turns the rig by the sideways shift between the last
 * two camera frames, and draws the overlay. The overlay's sliders write the same fields the
 * estimate reads, so a change takes effect in the next frame.
 */
#include "arstage/lol_controller.h"

#include "platform/core/type_builder.h"

#include <string>

#include "arstage/image_shift.h"
#include "arstage/math_helper.h"
#include "economy/settings_keys.h"
#include "platform/core/stored_settings.h"
#include "platform/core/world.h"
#include "platform/device/camera_image_texture.h"
#include "platform/device/device_system.h"
#include "platform/physics/character_controller.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/ui_system.h"

namespace rs {

void LolController::Reflect(TypeBuilder<LolController>& t) {
    t.Field("backgroundMaterial", &LolController::backgroundMaterial)
        .Field("rowSkip", &LolController::rowSkip)
        .Field("turnpower", &LolController::turnpower)
        .Field("sensorsens", &LolController::sensorsens)
        .Field("webcamQuality", &LolController::webcamQuality)
        .Field("showConfig", &LolController::showConfig)
        .Field("showLog", &LolController::showLog);
}
RS_COMPONENT(LolController)

LolController::LolController() = default;
LolController::~LolController() = default;

// Pixels between neighbouring candidate shifts, so a larger divisor gives a finer search. A
// quotient of 2.7 gives 2 and one of 1.5 gives 1; the lower limit of 1 matters because a step of 0
// would make all candidates the same shift.
int LolController::ShiftStep(float divisor) {
    const float q = static_cast<float>(kWorkingSize) / divisor;
    // The negated test also catches NaN and the infinity from a divisor of 0, which must not reach
    // the integer conversion.
    if (!(q < static_cast<float>(kWorkingSize))) return kWorkingSize;
    const int step = static_cast<int>(q);
    return step < 2 ? 1 : step;
}

// The better the match, the heavier the glyph: 200 gives "-", and a limit itself falls to the next
// glyph, so 500 gives ",".
const char* LolController::DensityGlyph(std::int64_t s) {
    if (s > 500) return ".";
    if (s > 250) return ",";
    if (s > 125) return "-";
    if (s > 62) return "+";
    if (s > 32) return "o";
    return "O";
}

void LolController::Start() {
    StoredSettings& settings = world().settings();
    // The three are read only when "resolution" is stored; the other two then read 0 when missing.
    if (settings.HasKey(keys::Resolution.name)) {
        webcamQuality = settings.Get(keys::Resolution);
        sensorsens = settings.Get(keys::SensorSens);
        turnpower = settings.Get(keys::YawSpeed);
    } else {
        webcamQuality = 64.0f;
        sensorsens = 42.0f;
        turnpower = 45.0f;
    }

    // The rig carries position and yaw while this object carries pitch and roll, so tilting the
    // view does not tilt the walking directions.
    SceneObject& rig = world().CreateObject("Controller");
    container = &rig;
    transform().SetParent(&rig.transform(), false);
    transform().SetLocalPosition({0.0f, 0.5f, 0.0f});
    rig.transform().SetPosition({0.0f, 2.0f, -3.0f});
    rig.AddComponent<CharacterController>();

    const Vector2 screen = world().System<UiSystem>().screenSize();
    camera_ = std::make_unique<CameraImageTexture>(world(), static_cast<int>(screen.x) / 2,
                                                   static_cast<int>(screen.y) / 2);
    // `background` is set only when the camera plays; Update and EstimateYaw test it, so without a
    // picture the tilt and the walking still work.
    if (camera_->Play())
        background = camera_.get();
    else
        LogWarning("LolController: no camera image: " + camera_->error());
}

void LolController::Update() {
    const float dt = world().time().deltaTime();
    const Vector3 acceleration = world().System<DeviceSystem>().acceleration();
    // The angles use the direction alone, while the speeds below use the raw acceleration and so
    // grow with its strength.
    value = acceleration.normalized();

    const Vector3 euler = transform().localEulerAngles();
    // A unit vector's component lies within -1 … 1, so the angle asked for stays within 89 degrees
    // either way; x = 0.5 asks for -44.5 before smoothing.
    const float roll = MathHelper::Smooth(smoothEAZ, 10.0f, value.x * -89.0f, dt);
    const float pitch = MathHelper::Smooth(smoothEAX, 50.0f, value.z * -89.0f, dt);

    fspeedd = MathHelper::Smooth(smoothfspeedd, 10.0f, acceleration.x * -10000.0f, dt);
    fspeed = MathHelper::Smooth(smoothfspeed, 10.0f, acceleration.z * -10000.0f, dt);
    if (container) {
        Transform& rig = container->transform();
        const Vector3 velocity =
            rig.right() * (fspeedd * 2000.0f * dt) + rig.forward() * (fspeed * 2000.0f * dt);
        if (auto* walker = container->GetComponent<CharacterController>()) walker->SimpleMove(velocity);
    }
    // Yaw is written back as it was read, because turning belongs to the rig.
    transform().SetLocalEulerAngles({pitch, euler.y, roll});

    if (background && backgroundMaterial) {
        background->GetPixels();
        backgroundMaterial->material.liveTexture = background->sharedPixels();
        backgroundMaterial->material.liveRevision = background->revision();
    }
    EstimateYaw(dt);
    DrawOverlay();
}

void LolController::EstimateYaw(float dt) {
    if (!background || !background->IsPlaying()) return;
    const Image& frame = background->GetPixels();
    if (frame.empty()) return;
    // Has to be taken before MeasureShift, which fills prevPixels. The first frame only supplies a
    // reference, and its empty result stays out of the smoothing.
    const bool compared = !prevPixels.empty();
    const float raw = MeasureShift(frame);
    if (!compared) return;
    const float yaw = MathHelper::Smooth(smoothTP, 10.0f, raw, dt);
    // A smoothed shift of 2 at turnpower 45 over 0.02 s turns the rig by 1.8.
    if (container) container->transform().Rotate(Vector3::up(), yaw * dt * turnpower);
}

// Stores this frame as the reference for the next call, so it should run once per frame; returns
// the winning horizontal candidate, or 0 without a reference.
float LolController::MeasureShift(const Image& frame) {
    // The fixed size makes consecutive frames comparable pixel by pixel, whatever size the camera
    // delivers.
    webcam = ResizeBilinear(frame, kWorkingSize, kWorkingSize);
    ImageShift::Brightness(webcam, currentPixels_);
    float raw = 0.0f;
    if (!prevPixels.empty()) {
        const ImageShift::Best best =
            ImageShift::BestShift(currentPixels_, prevPixels, kWorkingSize, kWorkingSize, kShifts,
                                  ShiftStep(sensorsens), rowSkip, diffs);
        bestX = best.horizontal;
        bestY = best.vertical;
        // A score of 0 means identical pictures or nothing compared, and neither should turn the
        // view. The result is the candidate itself, not multiplied by the step; the vertical
        // winner serves only the log.
        raw = best.score == 0 ? 0.0f : static_cast<float>(kShifts[bestX]);
    }
    // The swap avoids a copy; the old reference buffer is overwritten by the next Brightness call.
    std::swap(prevPixels, currentPixels_);
    return raw;
}

// Controls are drawn and read in the same call: a button returns whether it was pressed, a slider
// its new value. The log grid appears only while the configuration is closed.
void LolController::DrawOverlay() {
    UiSystem& ui = world().System<UiSystem>();
    UiOverlay& gui = ui.overlay();
    const Vector2 screen = ui.screenSize();
    const std::string spacing(41, ' ');
    gui.BeginArea({0.0f, 0.0f, screen.x / 2.0f, screen.y});
    gui.BeginHorizontal();
    if (gui.Button("Config")) showConfig = !showConfig;
    gui.Label(spacing);
    gui.Label(spacing);
    gui.Label(spacing);
    gui.EndHorizontal();
    if (showConfig) {
        gui.Label("");
        gui.Label("");
        auto sliderRow = [&gui](const std::string& caption, float current, float lo, float hi) {
            gui.BeginHorizontal();
            // The caption drops the fraction: 42.9 is shown as 42.
            gui.Label(caption + std::to_string(static_cast<long long>(current)));
            const float result = gui.HorizontalSlider(current, lo, hi);
            gui.EndHorizontal();
            gui.Label("");
            return result;
        };
        turnpower = sliderRow("Yaw Speed ", turnpower, 1.0f, 300.0f);
        webcamQuality = sliderRow("CameraSensor", webcamQuality, 1.0f, 256.0f);
        sensorsens = sliderRow("Sensor Speed ", sensorsens, 2.0f, 64.0f);
        const int skip = static_cast<int>(sliderRow("Row Skip ", static_cast<float>(rowSkip), 1.0f, 64.0f));
        // Keeps the row step at 1 or more after the fraction is cut off.
        rowSkip = skip <= 0 ? 1 : skip;
        if (gui.Button(showLog ? "Hide Log" : "Show Log")) {
            showLog = !showLog;
            // Closing the configuration lets the log show at once.
            showConfig = false;
        }
        // Slider changes apply immediately but are stored only here; the row skip is not among the
        // stored values.
        if (gui.Button("Save settings")) {
            StoredSettings& settings = world().settings();
            settings.Set(keys::Resolution, webcamQuality);
            settings.Set(keys::YawSpeed, turnpower);
            settings.Set(keys::SensorSens, sensorsens);
        }
    } else if (showLog && !diffs.empty()) {
        // Columns are horizontal candidates and rows vertical ones. The 7 has to agree with the
        // number of entries in kShifts, since BestShift stores scores at horizontal × n +
        // vertical.
        for (int j = 0; j < 7; ++j) {
            gui.BeginHorizontal();
            for (int i = 0; i < 7; ++i) {
                const bool isBest = i == bestX && j == bestY;
                // Dividing by 1000 undoes the scale of the scores, so the glyph limits are in
                // plain brightness units.
                gui.Label(isBest ? std::string("@\t")
                                 : std::string(DensityGlyph(diffs[i * 7 + j] / 1000)) + "\t");
            }
            gui.EndHorizontal();
        }
    }
    gui.EndArea();
}

}  // namespace rs
