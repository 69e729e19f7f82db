/*
 * Builds configurations and settings files in the harness's scratch folder, saves a configuration
 * and creates the app on the fake platform, and supplies the draw callback that each driver call
 * runs as one 640 by 480 frame.
 */
#include "gui_harness.h"

#include <string>

cfg::Config GuiHarness::config_with(std::vector<cfg::Profile> profiles) const {
    cfg::Config config = cfg::default_config();
    config.rawaccel_dir = rawaccel_dir();
    config.profiles = std::move(profiles);
    return config;
}

void GuiHarness::write_settings(const std::string& name, double dpi) const {
    // std::to_string writes the DPI with six decimals, so 1000 becomes "1000.000000" in the JSON.
    testing_support::write_bytes(home.scratch() / name,
                                 "{\"profiles\": [{\"Output DPI\": " + std::to_string(dpi) + "}]}");
}

void GuiHarness::start(const cfg::Config& config) {
    auto saved = cfg::save(config);
    // ASSERT_TRUE in a void function only returns from it, so a failed save or create leaves `app`
    // empty for the caller.
    ASSERT_TRUE(saved) << saved.error().debug();
    auto created = GuiApp::create(platform);
    ASSERT_TRUE(created) << created.error().debug();
    app.emplace(std::move(*created));
    frame();
}

UiDriver::Draw GuiHarness::draw() {
    return [this] {
        FrameWindow window;
        window.inner_rect = UiRect{0, 0, 640, 480};
        window.hwnd = 0x1234;
        // std::exchange hands a pending close request to exactly one frame and clears it, so the
        // next frame reports no close.
        window.close_requested = std::exchange(close_requested, false);
        update(*app, window);
        last_window = window;
    };
}
