/*
 * Registers the CallRecorder methods under the names that the widget bindings use, and writes a
 * slider value with %g, so that 51.0f is recorded as "Level 51" without decimals.
 */
#include "ui_fixture.h"
#include "platform/core/type_builder.h"

namespace rs {

void CallRecorder::Reflect(TypeBuilder<CallRecorder>& t) {
    t.Method("Ping", &CallRecorder::Ping)
        .Method("Move", &CallRecorder::Move)
        .Method("Stop", &CallRecorder::Stop)
        .Method("Level", &CallRecorder::Level)
        .Method("Flag", &CallRecorder::Flag)
        .Method("Submit", &CallRecorder::Submit);
}
RS_COMPONENT(CallRecorder)

void CallRecorder::Level(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Level %g", v);
    calls.emplace_back(buf);
}

}  // namespace rs
