/*
 * A repeating timer and the render hook work together through one flag: the timer raises
 * enableCheck, and the next OnPostRender consumes it and reads the texture back. This limits the
 * costly pixel read to about one frame a second.
 */
#include "arstage/black_screen_fix.h"

#include <cstdio>
#include "platform/core/type_builder.h"

#include "platform/core/world.h"
#include "platform/render/post_process_layer.h"

namespace rs {

void BlackScreenFix::Reflect(TypeBuilder<BlackScreenFix>& t) {
    t.Field("enableCheck", &BlackScreenFix::enableCheck).Method("EnableCheck", &BlackScreenFix::EnableCheck);
}
RS_COMPONENT(BlackScreenFix)

void BlackScreenFix::Start() {
    cam = GetComponent<Camera>();
    rendTex = cam ? cam->targetTexture : nullptr;
    InvokeRepeating("EnableCheck", 1.0f, 1.0f);
}

void BlackScreenFix::OnPostRender(Camera&) {
    if (!enableCheck) return;
    // Cleared before the read, so a failed read waits for the next timer tick instead of retrying
    // every frame.
    enableCheck = false;
    Image picture;
    if (!rendTex || !rendTex->ReadPixels(picture) || picture.width < 1 || picture.height < 1) return;
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.Pixel(x, y);
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c];
        }
    }
    // Including 255 here brings the averages to 0 … 1: a mean red byte of 102 gives 0.4, which is
    // below kDarkChannel.
    const double count = static_cast<double>(picture.width) * picture.height * 255.0;
    const Color average(static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
                        static_cast<float>(sum[2] / count), 1.0f);
    char line[96];
    std::snprintf(line, sizeof line, "Avg Color : RGBA(%.3f, %.3f, %.3f, %.3f)", average.r, average.g,
                  average.b, average.a);
    LogInfo(line);
    // One bright channel is enough to keep the effects: (0.6, 0.1, 0.1) does not count as dark.
    if (average.r < kDarkChannel && average.g < kDarkChannel && average.b < kDarkChannel) {
        if (Camera* main = Camera::Main(world())) {
            if (auto* layer = main->GetComponent<PostProcessLayer>()) world().Destroy(layer);
        }
        world().Destroy(&gameObject());
    }
}

}  // namespace rs
