// How long one whole frame of the settings window takes with 100 profiles of 5 triggers each,
// one of them selected, headless (no back end: the frame's own work and ImGui's, without
// drawing to a screen).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_gui_platform.h"
#include "frame.h"
#include "gui_app.h"
#include "profile_ops.h"
#include "ui_look.h"

// ImGui is built natively with the test engine's hooks; nothing listens here.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, ImGuiID, const ImRect&, const ImGuiLastItemData*) {}
void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID, const char*, ImGuiItemStatusFlags) {}
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }

namespace {

using Clock = std::chrono::steady_clock;

// Builds 100 profiles with ids "profile-0" to "profile-99", each holding five triggers of three
// kinds, so the "profile-50" selected below exists.
cfg::Config hundred_profiles(const std::string& rawaccel_dir) {
    cfg::Config config = cfg::default_config();
    config.rawaccel_dir = rawaccel_dir;
    for (int p = 0; p < 100; ++p) {
        const std::string n = std::to_string(p);
        config.profiles.push_back(cfg::Profile{"profile-" + n, "Profile " + n, "p" + n + ".json",
                                               {{cfg::ProfileTriggerKind::WindowTitle, "*Game " + n + "*"},
                                                {cfg::ProfileTriggerKind::BinaryName, "game" + n + ".exe"},
                                                {cfg::ProfileTriggerKind::BinaryPath, "C:\\Games\\" + n + "\\*"},
                                                {cfg::ProfileTriggerKind::WindowTitle, "Launcher " + n},
                                                {cfg::ProfileTriggerKind::BinaryName, "shipping" + n + ".exe"}}});
    }
    return config;
}

}  // namespace

int main() {
    // The home folder is named after the process id so that concurrent runs do not share one; it
    // is removed once the frames are done.
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("gw-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    // HOME points at the throw-away folder before anything below saves or loads the configuration.
    setenv("HOME", home.c_str(), 1);
    // The trailing "/" makes the RawAccel folder the home folder itself.
    if (!cfg::save(hundred_profiles(home.string() + "/"))) {
        std::printf("benchmark failed: cannot save the configuration\n");
        return 1;
    }

    FakeGuiPlatform platform;
    auto app = GuiApp::create(platform);
    if (!app) {
        std::printf("benchmark failed: %s\n", app.error().debug().c_str());
        return 1;
    }
    // The profile is selected once before any frame, so every timed frame is drawn with profile-50
    // selected.
    select_profile(*app, "profile-50");

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No ini file is read or written, so earlier runs cannot change the layout.
    io.IniFilename = nullptr;
    // ImGui needs a display size and a positive delta time before NewFrame; 640 by 480 matches the
    // window's inner rect below.
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60;
    UiLook look;
    build_fonts(*io.Fonts, FontSources{}, 1.0f, look);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the texture data builds the font atlas, which NewFrame requires; the pixels go
    // nowhere, since there is no back end.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    // io.UserData points at the look, which lives on main's stack past every frame.
    io.UserData = &look;

    std::vector<double> samples;
    // The loop draws 2000 frames; the first 100 are left untimed as warm-up, which leaves 1900
    // samples.
    for (int i = 0; i < 2000; ++i) {
        const auto t0 = Clock::now();
        ImGui::NewFrame();
        // A fresh FrameWindow is made each frame, with an inner rect the same size as DisplaySize.
        FrameWindow window;
        window.inner_rect = UiRect{0, 0, 640, 480};
        window.hwnd = 1;
        update(*app, window);
        ImGui::Render();
        // Each sample spans NewFrame through Render, in microseconds.
        if (i >= 100) samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    ImGui::DestroyContext();
    std::filesystem::remove_all(home);

    std::sort(samples.begin(), samples.end());
    // With 1900 sorted samples, the median is index 950 and the 95th percentile is index 1805.
    std::printf("one frame of the settings window, 100 profiles of 5 triggers: median %.1f us, 95th percentile %.1f us"
                " (target: under 1000 us)\n",
                samples[samples.size() / 2], samples[samples.size() * 95 / 100]);
    return 0;
}
