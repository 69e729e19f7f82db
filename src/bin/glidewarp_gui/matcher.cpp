/*
 * Measures mouse counts per full turn and turns them into a suggested RawAccel sensitivity.
 * Raw-input reports from the frame arrive in matcher_on_raw_input: MouseDeltaX sums add into
 * app.matcher_counts while a measuring state is current, and any other event advances
 * app.matcher_state as a right-CTRL press. Baseline measurement stores counts per turn in
 * config.turn_baseline. Game measurement divides the counts by the active profile's saved
 * sensitivity; the result view then multiplies the selected profile's saved sensitivity by the
 * ratio to the baseline and can write that value to the profile's file. The views draw in the
 * matcher's own native window, or, when there is none, in an ImGui window inside the main one.
 */
#include "matcher.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "frame_window.h"
#include "gui_app.h"
#include "number_text.h"
#include "profile_ops.h"
#include "settings_file.h"
#include "ui_look.h"
#include "util.h"

namespace {

constexpr const char* kMatcherTitle = "Sensitivity Matcher";

// A path missing from the saved map counts as sensitivity 1.0. Measurements use the saved value,
// not an unsaved edit.
double saved_sensitivity_or_one(const GuiApp& app, const std::string& path) {
    auto it = app.saved_sensitivities.find(path);
    return it == app.saved_sensitivities.end() ? 1.0 : it->second;
}

double active_sensitivity(const GuiApp& app) { return saved_sensitivity_or_one(app, active_profile_path(app)); }
double selected_sensitivity(const GuiApp& app) { return saved_sensitivity_or_one(app, selected_profile_path(app)); }

// Any raw-input event other than a mouse delta arrives here as a right-CTRL press. Idle goes to
// baseline instructions when the baseline is 0, and to game instructions otherwise. Each measuring
// state starts from zero counts, and the two dialogs ignore the key.
void on_right_ctrl(GuiApp& app) {
    switch (app.matcher_state) {
        case MatcherState::Idle:
            app.matcher_state =
                app.config.turn_baseline == 0 ? MatcherState::BaselineInstructions : MatcherState::GameInstructions;
            break;
        case MatcherState::BaselineInstructions:
            app.matcher_state = MatcherState::BaselineMeasuring;
            app.matcher_counts = 0;
            break;
        case MatcherState::BaselineMeasuring: app.matcher_state = MatcherState::TurnsDialog; break;
        case MatcherState::TurnsDialog:
        case MatcherState::DpiDialog: break;
        case MatcherState::GameInstructions:
        case MatcherState::Result:
            app.matcher_state = MatcherState::GameMeasuring;
            app.matcher_counts = 0;
            break;
        case MatcherState::GameMeasuring:
            app.matcher_state = MatcherState::Result;
            // The counts are divided by the active profile's saved sensitivity: 3300 counts at 1.5
            // give 2200.
            app.matcher_result = static_cast<double>(app.matcher_counts) / active_sensitivity(app);
            break;
    }
}

// ---- widgets

template <class T>
bool clamped_slider(const char* label, ImGuiDataType type, T* value, T min, T max) {
    *value = std::clamp(*value, min, max);  // the buttons below may divide by it
    return ImGui::SliderScalar(label, type, value, &min, &max, nullptr, ImGuiSliderFlags_AlwaysClamp);
}

std::string whole(int64_t value) { return std::to_string(value); }

void progress_bar(float fill, const char* overlay) {
    // A width of -FLT_MIN stretches the bar to the window's right edge.
    ImGui::ProgressBar(std::clamp(fill, 0.0f, 1.0f), ImVec2(-FLT_MIN, px(32)), overlay);
}

// ---- the states' content

void baseline_row(GuiApp& app) {
    // The ###turn_baseline part keeps the slider's ImGui id the same when the visible label
    // changes.
    const char* label = app.config.turn_baseline > 0 ? "Baseline###turn_baseline" : "Baseline (RCTRL)###turn_baseline";
    ImGui::SetNextItemWidth(px(200));
    // A baseline of 0 hides the game measurement button and sends right CTRL to baseline
    // measurement instead.
    clamped_slider<int64_t>(label, ImGuiDataType_S64, &app.config.turn_baseline, 0, 65535);
    ImGui::SameLine();
    if (ImGui::Button("Set from DPI & cm/360")) app.matcher_state = MatcherState::DpiDialog;
}

void idle_view(GuiApp& app) {
    baseline_row(app);
    if (ImGui::Button("Measure Baseline")) app.matcher_state = MatcherState::BaselineInstructions;
    if (app.config.turn_baseline > 0 && ImGui::Button("Measure Game (RCTRL)"))
        app.matcher_state = MatcherState::GameInstructions;
    ImGui::Checkbox("Show Crosshair", &app.config.sens_matcher_crosshair);
}

void baseline_instructions_view() {
    heading("Pres RCTRL to start.");
    ImGui::Dummy(ImVec2(0, px(8)));
    heading("Measure Baseline - Instructions");
    ImGui::TextWrapped("Go into your game and aim at something specific you can use as a marker, then press RCTRL.");
    ImGui::TextWrapped(
        "Perform a full turn (or several turns), returning the crosshair to the marker, then press RCTRL again.");
}

void baseline_measuring_view(const GuiApp& app) {
    heading("Value: " + whole(app.matcher_counts));
    heading("Pres RCTRL to finish.");
}

void turns_dialog_view(GuiApp& app) {
    text("How many turns was that?");
    ImGui::SetNextItemWidth(px(200));
    clamped_slider<int64_t>("Turns", ImGuiDataType_S64, &app.matcher_turns, 1, 20);
    if (ImGui::Button("Cancel##turns")) app.matcher_state = MatcherState::Idle;
    ImGui::SameLine();
    if (ImGui::Button("Save##turns")) {
        // Integer division truncates: 7001 counts over 3 turns store 2333.
        app.config.turn_baseline = app.matcher_counts / app.matcher_turns;
        app.matcher_state = MatcherState::Idle;
    }
}

void dpi_dialog_view(GuiApp& app) {
    heading("Set Baseline from DPI & cm/360");
    ImGui::Dummy(ImVec2(0, px(8)));
    ImGui::SetNextItemWidth(px(240));
    clamped_slider<double>("DPI", ImGuiDataType_Double, &app.matcher_dpi, 0, 32000);
    ImGui::SetNextItemWidth(px(240));
    clamped_slider<double>("cm/360", ImGuiDataType_Double, &app.matcher_cm_per_360, 0, 120);
    // This is recomputed every frame from the two sliders, and Save stores the value shown.
    const int64_t baseline = dpi_baseline(app.matcher_dpi, app.matcher_cm_per_360);
    text("Value: " + whole(baseline));
    if (ImGui::Button("Cancel##dpi")) app.matcher_state = MatcherState::Idle;
    ImGui::SameLine();
    if (ImGui::Button("Save##dpi")) {
        app.config.turn_baseline = baseline;
        app.matcher_state = MatcherState::Idle;
    }
}

void game_instructions_view() {
    heading("Press RCTRL to start.");
    ImGui::TextWrapped("Go into your game and aim at something specific you can use as a marker, then press RCTRL to start.");
}

void game_measuring_view(const GuiApp& app) {
    // Progress is the absolute count over the baseline scaled by the active sensitivity, so
    // turning either way counts. For example, -3000 counts at sensitivity 1.5 with a baseline of
    // 2000 give 3000 and a ratio of 1.0000.
    const double scaled_baseline = active_sensitivity(app) * static_cast<double>(app.config.turn_baseline);
    const double counts = static_cast<double>(app.matcher_counts);
    const double ratio = std::abs(counts) / scaled_baseline;
    const std::string first = "Value: " + display_number(counts) + " / " + display_number(round_half_away(scaled_baseline)) +
                              " = " + fixed4(ratio);
    // With zero counts and a zero baseline, the ratio is NaN and the first bar is drawn empty.
    // Beyond 1.0 the first bar stays full, and extra_bars draws the rest.
    progress_bar(static_cast<float>(std::isnan(ratio) ? 0 : std::min(ratio, 1.0)), first.c_str());
    const ExtraBars extra = extra_bars(ratio);
    for (float fill : extra.fills) progress_bar(fill, "");
    if (extra.overflow) text(*extra.overflow);
    heading("Press RCTRL to stop.");
    ImGui::TextWrapped("Perform a full turn in the game, returning the crosshair to the marker. Then press RCTRL.");
}

// Leaves the measurement and writes the selected profile's file. Success clears the earlier error;
// failure logs it and keeps its chain for the red line at the top. reselect_profile runs in either
// case.
void apply(GuiApp& app, double sensitivity) {
    app.matcher_state = MatcherState::Idle;
    if (auto written = write_sensitivity(selected_profile_path(app), sensitivity); !written) {
        util::error(kTarget, "failed to apply sensitivity", {util::field_raw("err", written.error().debug())});
        app.matcher_error = "Failed to apply the new sensitivity: " + written.error().display_chain();
    } else {
        app.matcher_error.reset();
    }
    reselect_profile(app);
}

void result_view(GuiApp& app) {
    const double result = std::abs(app.matcher_result);
    // The suggestion scales the selected profile's saved sensitivity by the ratio: a result of
    // 2200 over a baseline of 2000 gives 1.1, so 1.5 becomes 1.65.
    const double ratio = result / static_cast<double>(app.config.turn_baseline);
    const double selected = selected_sensitivity(app);
    text("Result: " + display_number(round_half_away(result)) + " / " + whole(app.config.turn_baseline) + " = " +
         fixed4(ratio));
    text("Current RawAccel Sensitivity: " + fixed4(selected));
    const double suggested = selected * ratio;
    ImGui::AlignTextToFramePadding();
    text("New Sensitivity: " + fixed4(suggested));
    ImGui::SameLine();
    if (ImGui::Button("Apply")) {
        apply(app, suggested);
        // Returns so that the rest of the result view is not drawn in the frame that leaves the
        // Result state.
        return;
    }
    ImGui::Dummy(ImVec2(0, px(8)));
    heading("OR");
    ImGui::Dummy(ImVec2(0, px(8)));
    heading("Press RCTRL to restart");
    ImGui::TextWrapped("Try to get the result as close to 1.00 as possible using the in-game settings.");
    text("If it's under 1.00, the sensitivity is too high.");
    text("If it's over 1.00, the sensitivity is too low. ");
    ImGui::TextWrapped(
        "Once you're as close as you can get, you can apply the suggested sensitivity to get the rest of the way.");
    if (ImGui::Button("Close")) app.matcher_state = MatcherState::Idle;
}

// Raw input is enabled again, because matcher_view disables it while a dialog is shown.
void close_matcher(GuiApp& app) {
    app.matcher_open = false;
    app.matcher_state = MatcherState::Idle;
    app.matcher_error.reset();
    app.platform->set_raw_input_enabled(true);
}

}  // namespace

// Called from handle_ui_event for each RawInput report. Deltas are added only while measuring;
// every other event goes to on_right_ctrl.
void matcher_on_raw_input(GuiApp& app, const win::RawInputEvent& event) {
    if (const auto* delta = std::get_if<win::MouseDeltaX>(&event)) {
        if (app.matcher_state != MatcherState::BaselineMeasuring && app.matcher_state != MatcherState::GameMeasuring)
            return;
        // Counts beyond the 64-bit range stay at its end rather than wrapping round.
        if (__builtin_add_overflow(app.matcher_counts, delta->sum, &app.matcher_counts))
            app.matcher_counts = delta->sum > 0 ? INT64_MAX : INT64_MIN;
        return;
    }
    on_right_ctrl(app);
}

// Draws one bar per whole unit above 1.0, up to kMaxExtraBars, each filled by what is left, with a
// tolerance of 0.0001: a ratio of 2.5 gives bars of 1.0 and 0.5. If the cap stops the loop with
// 2.3 left, the text counts 3 more. An infinite ratio gives its own text, and a NaN ratio gives
// neither bars nor text.
ExtraBars extra_bars(double ratio) {
    ExtraBars bars;
    double v = ratio - 1;
    while (v > 0.0001 && static_cast<int>(bars.fills.size()) < kMaxExtraBars) {
        bars.fills.push_back(static_cast<float>(std::min(v, 1.0)));
        v -= 1;
    }
    if (v > 0.0001) {
        if (!std::isfinite(ratio))
            bars.overflow = "ratio too large";
        else
            bars.overflow = "\xE2\x80\xA6 and " + display_number(std::ceil(v - 0.0001)) + " more";
    }
    return bars;
}

void matcher_view(GuiApp& app) {
    if (app.matcher_error) red_text(*app.matcher_error);
    switch (app.matcher_state) {
        case MatcherState::Idle: idle_view(app); break;
        case MatcherState::BaselineInstructions: baseline_instructions_view(); break;
        case MatcherState::BaselineMeasuring: baseline_measuring_view(app); break;
        case MatcherState::TurnsDialog: turns_dialog_view(app); break;
        case MatcherState::DpiDialog: dpi_dialog_view(app); break;
        case MatcherState::GameInstructions: game_instructions_view(); break;
        case MatcherState::GameMeasuring: game_measuring_view(app); break;
        case MatcherState::Result: result_view(app); break;
    }
    // The two dialogs take ordinary keyboard input; everywhere else right CTRL must reach the
    // matcher even while a game has the focus.
    const bool in_dialog = app.matcher_state == MatcherState::TurnsDialog || app.matcher_state == MatcherState::DpiDialog;
    // This runs every frame the view is drawn, so the registration follows the current state.
    app.platform->set_raw_input_enabled(!in_dialog);
}

void show_matcher_viewport(GuiApp& app, FrameWindow& window) {
    if (!app.matcher_open) return;
    bool close = false;
    if (window.second_windows) {
        // When the native window cannot be shown, nothing is drawn, end_matcher is not called, and
        // the matcher stays open for the next frame.
        if (!window.second_windows->begin_matcher(app.matcher_window_pos[0], app.matcher_window_pos[1])) return;
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->WorkPos);
        ImGui::SetNextWindowSize(viewport->WorkSize);
        ImGui::Begin("##matcher", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        matcher_view(app);
        ImGui::End();
        close = window.second_windows->end_matcher();
    } else {
        // Without native windows (headless), the matcher is a window inside the main one.
        bool open = true;
        // ImGuiCond_Appearing applies the position and size only when the window appears, so the
        // user can move and resize it afterwards.
        ImGui::SetNextWindowPos(ImVec2(app.matcher_window_pos[0], app.matcher_window_pos[1]), ImGuiCond_Appearing);
        ImGui::SetNextWindowSize(ImVec2(px(480), px(320)), ImGuiCond_Appearing);
        ImGui::Begin(kMatcherTitle, &open, ImGuiWindowFlags_NoSavedSettings);
        matcher_view(app);
        ImGui::End();
        close = !open;
    }
    if (close) close_matcher(app);
}

void show_crosshair_viewport(GuiApp& app, FrameWindow& window) {
    if (!app.matcher_open || !app.config.sens_matcher_crosshair || !app.monitor_size || !window.second_windows) return;
    const auto [width, height] = *app.monitor_size;
    // For example, a 1920×1080 monitor puts the crosshair's top left corner at (958, 538).
    window.second_windows->show_crosshair((width - 4) / 2, (height - 4) / 2);
}
