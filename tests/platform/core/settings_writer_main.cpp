// Test helper: writes one integer setting, reports it, then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/core/stored_settings.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    rs::StoredSettings settings(argv[1]);
    settings.SetInt(argv[2], std::atoi(argv[3]));
    std::printf("written\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
