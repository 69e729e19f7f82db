// The tray daemon.
#include <cstdio>

#include "cfg.h"

int main() {
    auto config = cfg::load_or_create();
    if (!config) {
        std::fprintf(stderr, "Error: %s\n", config.error().debug().c_str());
        return 1;
    }
    return 0;
}
