// Test helper: `settings_writer PATH [--hold] KEY VALUE [KEY VALUE...]` writes integer settings in one batch
// and says "written" once the batch has ended; with --hold it says "held" while the batch is still open. Then
// it waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/core/stored_settings.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const bool hold = std::strcmp(argv[2], "--hold") == 0;
    const int first = hold ? 3 : 2;
    if ((argc - first) % 2 != 0) return 2;
    rs::StoredSettings settings(argv[1]);
    std::optional<rs::StoredSettings::Batch> batch(std::in_place, settings);
    for (int i = first; i + 1 < argc; i += 2)
        settings.SetInt(argv[i], std::atoi(argv[i + 1]));
    if (!hold) batch.reset();
    std::printf(hold ? "held\n" : "written\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
