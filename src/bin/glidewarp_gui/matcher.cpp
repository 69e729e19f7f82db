#include "matcher.h"

#include <type_traits>

#include "gui_app.h"
#include "profile_ops.h"

namespace {

double saved_sensitivity_or_one(const GuiApp& app, const std::string& path) {
    auto it = app.saved_sensitivities.find(path);
    return it == app.saved_sensitivities.end() ? 1.0 : it->second;
}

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
            app.matcher_result =
                static_cast<double>(app.matcher_counts) / saved_sensitivity_or_one(app, active_profile_path(app));
            break;
    }
}

}  // namespace

void matcher_on_raw_input(GuiApp& app, const win::RawInputEvent& event) {
    if (const auto* delta = std::get_if<win::MouseDeltaX>(&event)) {
        if (app.matcher_state == MatcherState::BaselineMeasuring || app.matcher_state == MatcherState::GameMeasuring)
            app.matcher_counts += delta->sum;
        return;
    }
    on_right_ctrl(app);
}

void show_matcher_viewport(GuiApp& app, FrameWindow& window) { (void)app, (void)window; }

void show_crosshair_viewport(GuiApp& app, FrameWindow& window) { (void)app, (void)window; }
