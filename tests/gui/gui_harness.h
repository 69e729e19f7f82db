#pragma once
// A GUI under test: its own per-user folder with a configuration, the fake platform, the
// record and the headless driver, and one call that runs a frame as the window would.
#include <gtest/gtest.h>

#include <optional>

#include "fake_gui_platform.h"
#include "frame.h"
#include "gui_app.h"
#include "os.h"
#include "temp_home.h"
#include "ui_driver.h"

class GuiHarness {
public:
    testing_support::TempHome home;
    FakeGuiPlatform platform;
    std::optional<GuiApp> app;
    UiDriver ui{ImVec2(640, 480)};
    FrameWindow last_window;
    bool close_requested = false;  // the next frame reports a close request

    // The RawAccel folder of the configuration: the scratch folder. Its final separator keeps
    // the Windows path rules from joining names with a backslash in the native build.
    std::string rawaccel_dir() const { return os::path_text(home.scratch()) + "/"; }
    std::string settings_path(const std::string& name) const { return os::path_text(home.scratch() / name); }

    // A settings file whose "Output DPI" is `dpi`.
    void write_settings(const std::string& name, double dpi) const;

    cfg::Config config_with(std::vector<cfg::Profile> profiles) const;
    // Saves the configuration, builds the record and runs its first frame.
    void start(const cfg::Config& config);
    // The same with these profiles, the built-in profile's settings.json at sensitivity 1.
    void start_with(std::vector<cfg::Profile> profiles) {
        write_settings("settings.json", 1000);
        start(config_with(std::move(profiles)));
    }

    UiDriver::Draw draw();
    void frame() { ui.frame(draw()); }
    void frames(int n) { ui.frames(n, draw()); }
    void click(std::string_view label, ImGuiKeyChord mods = 0, int occurrence = 0) {
        ui.click(label, draw(), mods, occurrence);
    }
    void type(std::string_view text) { ui.type(text, draw()); }
    void press(ImGuiKeyChord chord) { ui.press(chord, draw()); }
    void connected(bool on) { app->links.ipc_connected->store(on); }
};
