// The Sensitivity Matcher: its state machine driven by raw input, its formulas and texts, its
// buttons and sliders, and when its window and the crosshair exist.
#include <gtest/gtest.h>

#include <cmath>

#include "gui_harness.h"
#include "log_capture.h"
#include "matcher.h"
#include "profile_ops.h"
#include "settings_file.h"

using testing_support::LogCapture;

namespace {

using State = MatcherState;

// Both helpers feed synthetic raw input straight to the matcher, without a frame.
void rctrl(GuiApp& app) { matcher_on_raw_input(app, win::RightCtrlDown{}); }
void move(GuiApp& app, int64_t counts) { matcher_on_raw_input(app, win::MouseDeltaX{counts}); }

// Records what the frame asks of the native windows; the matcher's window cannot be shown here.
class RecordingSecondWindows final : public SecondWindows {
public:
    std::vector<std::pair<float, float>> crosshairs;
    int matcher_requests = 0;
    // Counts every request and answers false. In the crosshair test one frame with the matcher
    // open makes exactly one request.
    bool begin_matcher(float, float) override {
        ++matcher_requests;
        return false;
    }
    bool end_matcher() override { return false; }
    void show_crosshair(float x, float y) override { crosshairs.emplace_back(x, y); }
};

class Matcher : public ::testing::Test {
protected:
    LogCapture& log = LogCapture::get();
    GuiHarness h;
    GuiApp& app() { return *h.app; }

    // The active and the selected profile each with their own settings file.
    void start(double active_dpi = 1000, double selected_dpi = 1000) {
        h.write_settings("active.json", active_dpi);
        h.write_settings("selected.json", selected_dpi);
        h.start_with({cfg::Profile{"A", "Active", h.settings_path("active.json"), {}},
                      cfg::Profile{"S", "Selected", h.settings_path("selected.json"), {}}});
        app().active_profile_id = "A";
        // The active profile's saved sensitivity is its DPI over 1000; start(500, 1250) gives 0.5
        // here and 1.25 for the selected file.
        app().saved_sensitivities[h.settings_path("active.json")] = active_dpi / 1000;
        select_profile(app(), "S");
    }

    void open_window() {
        app().matcher_open = true;
        h.frames(3);
    }
};

TEST_F(Matcher, right_ctrl_walks_the_states_and_the_dialogs_ignore_it) {
    start();
    struct Step {
        State from;
        int64_t baseline;
        State to;
    };
    // From Idle the next state depends on the baseline: 0 leads to the baseline instructions, 500
    // to the game instructions. The two dialogs ignore right Ctrl, and Result starts a new game
    // measurement.
    const Step steps[] = {
        {State::Idle, 0, State::BaselineInstructions},      {State::Idle, 500, State::GameInstructions},
        {State::BaselineInstructions, 0, State::BaselineMeasuring}, {State::BaselineMeasuring, 0, State::TurnsDialog},
        {State::TurnsDialog, 0, State::TurnsDialog},        {State::DpiDialog, 0, State::DpiDialog},
        {State::GameInstructions, 500, State::GameMeasuring}, {State::GameMeasuring, 500, State::Result},
        {State::Result, 500, State::GameMeasuring},
    };
    for (const Step& s : steps) {
        app().matcher_state = s.from;
        app().config.turn_baseline = s.baseline;
        // Counts are preset to 77 so that the reset to 0 on entering a measuring state is visible.
        app().matcher_counts = 77;
        rctrl(app());
        EXPECT_EQ(app().matcher_state, s.to) << static_cast<int>(s.from);
        if (s.to == State::BaselineMeasuring || s.to == State::GameMeasuring) EXPECT_EQ(app().matcher_counts, 0);
    }
}

TEST_F(Matcher, movement_counts_only_while_measuring_and_never_wraps) {
    start();
    for (State s : {State::Idle, State::BaselineInstructions, State::TurnsDialog, State::DpiDialog,
                    State::GameInstructions, State::Result}) {
        app().matcher_state = s;
        app().matcher_counts = 0;
        move(app(), 50);
        EXPECT_EQ(app().matcher_counts, 0) << static_cast<int>(s);
    }
    // Counts sum signed deltas: -30 + 10 = -20. Adding INT64_MIN to -20 would overflow, so the sum
    // must saturate at INT64_MIN.
    app().matcher_state = State::GameMeasuring;
    move(app(), -30);
    move(app(), 10);
    EXPECT_EQ(app().matcher_counts, -20);
    move(app(), INT64_MIN);
    EXPECT_EQ(app().matcher_counts, INT64_MIN);
}

TEST_F(Matcher, the_idle_view_follows_the_baseline) {
    start();
    open_window();
    // The ###turn_baseline suffix keeps the ImGui ID fixed while the label's text changes with the
    // baseline.
    EXPECT_TRUE(h.ui.exists("Baseline (RCTRL)###turn_baseline"));
    EXPECT_FALSE(h.ui.exists("Measure Game (RCTRL)"));
    app().config.turn_baseline = 500;
    h.frame();
    EXPECT_TRUE(h.ui.exists("Baseline###turn_baseline"));
    EXPECT_TRUE(h.ui.exists("Measure Game (RCTRL)"));
    // The frame clamps the baseline into 0..65535: -40 becomes 0 and 100000 becomes 65535.
    app().config.turn_baseline = -40;  // a left turn measured as the baseline
    h.frame();
    EXPECT_EQ(app().config.turn_baseline, 0);
    app().config.turn_baseline = 100'000;
    h.frame();
    EXPECT_EQ(app().config.turn_baseline, 65535);
}

TEST_F(Matcher, a_baseline_of_600_and_400_counts_over_two_turns_is_500) {
    start();
    open_window();
    // The two presses go Idle, then BaselineInstructions, then BaselineMeasuring. Then 600 + 400 =
    // 1000 counts are shown, and the third press opens the turns dialog.
    rctrl(app());
    rctrl(app());
    move(app(), 600);
    move(app(), 400);
    h.frame();
    EXPECT_TRUE(h.ui.shows_text("Value: 1000"));
    rctrl(app());
    h.frames(2);
    EXPECT_EQ(app().matcher_turns, 1);  // the slider keeps it in 1..20 before "Save" can divide
    app().matcher_turns = 2;
    // 1000 counts over 2 turns saves a baseline of 500.
    h.click("Save##turns");
    EXPECT_EQ(app().config.turn_baseline, 500);
    EXPECT_EQ(app().matcher_state, State::Idle);
    EXPECT_TRUE(has_unsaved_changes(app()));
}

TEST_F(Matcher, dpi_800_and_30_cm_give_a_baseline_of_9449) {
    start();
    open_window();
    h.click("Set from DPI & cm/360");
    app().matcher_dpi = 800;
    // 800 counts per inch over 30 cm, which is 30 / 2.54 = 11.811 inches, give 9448.8 counts,
    // shown and saved as 9449.
    app().matcher_cm_per_360 = 30;
    h.frames(2);
    EXPECT_TRUE(h.ui.shows_text("Value: 9449"));
    h.click("Save##dpi");
    EXPECT_EQ(app().config.turn_baseline, 9449);
}

TEST_F(Matcher, raw_input_is_switched_off_only_while_a_dialog_shows) {
    start();
    open_window();
    // back() is the most recent raw-input switch the frame asked the platform for.
    EXPECT_EQ(h.platform.raw_input_switches.back(), true);
    app().matcher_state = State::TurnsDialog;
    h.frame();
    EXPECT_EQ(h.platform.raw_input_switches.back(), false);
    app().matcher_state = State::GameInstructions;
    h.frame();
    EXPECT_EQ(h.platform.raw_input_switches.back(), true);
}

TEST_F(Matcher, extra_bars_fill_whole_units_and_stop_at_their_bound) {
    struct Case {
        double ratio;
        std::vector<float> fills;
        std::optional<std::string> overflow;
    };
    // A ratio of 2.5 gives one full extra bar and one half bar, and 2.0 gives one full bar. A tiny
    // excess over 1, a ratio below 1 and NaN give none. Infinity and 1e6 both fill all
    // kMaxExtraBars bars, with an overflow text naming the cause or counting the rest.
    const Case cases[] = {
        {2.5, {1.0f, 0.5f}, std::nullopt},
        {2.0, {1.0f}, std::nullopt},
        {1.00005, {}, std::nullopt},
        {0.5, {}, std::nullopt},
        {std::nan(""), {}, std::nullopt},
        {INFINITY, std::vector<float>(kMaxExtraBars, 1.0f), "ratio too large"},
        {1e6, std::vector<float>(kMaxExtraBars, 1.0f), "\xE2\x80\xA6 and 999989 more"},
    };
    for (const Case& c : cases) {
        const ExtraBars bars = extra_bars(c.ratio);
        ASSERT_EQ(bars.fills.size(), c.fills.size()) << c.ratio;
        for (size_t i = 0; i < c.fills.size(); ++i) EXPECT_NEAR(bars.fills[i], c.fills[i], 1e-6) << c.ratio;
        EXPECT_EQ(bars.overflow, c.overflow) << c.ratio;
    }
}

TEST_F(Matcher, a_game_turn_is_measured_against_the_active_profiles_sensitivity) {
    // Active sensitivity 0.5, selected 1.25, baseline 1000. The 1000 counts show as 1000 / (1000 ×
    // 0.5) = 2, stored as a result of 1000 / 0.5 = 2000. The new sensitivity is 1.25 × 2 = 2.5,
    // written to the selected profile's file.
    start(500, 1250);
    app().config.turn_baseline = 1000;
    open_window();
    rctrl(app());
    rctrl(app());
    move(app(), 1000);
    h.frame();
    EXPECT_TRUE(h.ui.shows_text("Value: 1000 / 500 = 2.0000"));
    rctrl(app());
    EXPECT_EQ(app().matcher_result, 2000);
    h.frame();
    EXPECT_TRUE(h.ui.shows_text("Result: 2000 / 1000 = 2.0000"));
    EXPECT_TRUE(h.ui.shows_text("Current RawAccel Sensitivity: 1.2500"));
    EXPECT_TRUE(h.ui.shows_text("New Sensitivity: 2.5000"));
    h.click("Apply");
    EXPECT_EQ(app().matcher_state, State::Idle);
    EXPECT_EQ(read_sensitivity(h.settings_path("selected.json")).value_or(0), 2.5);
    EXPECT_EQ(app().sensitivities.at(h.settings_path("selected.json")), 2.5);  // read back at once
}

TEST_F(Matcher, a_zero_sensitivity_in_force_shows_an_infinite_ratio_without_stalling) {
    // An active sensitivity of 0 makes the divisor 0, so the ratio is infinite. Both the "= inf"
    // text and the capped bars must still be drawn.
    start(0, 1000);
    app().config.turn_baseline = 1000;
    open_window();
    app().matcher_state = State::GameMeasuring;
    move(app(), 10);
    h.frame();
    EXPECT_TRUE(h.ui.shows_text("= inf"));
    EXPECT_TRUE(h.ui.shows_text("ratio too large"));
}

TEST_F(Matcher, a_failed_apply_is_shown_in_the_window_and_logged) {
    start(1000, 1000);
    app().config.turn_baseline = 1000;
    app().matcher_result = 2000;
    app().matcher_state = State::Result;
    // Replacing selected.json with an empty profiles list makes the apply fail.
    testing_support::write_bytes(h.home.scratch() / "selected.json", "{\"profiles\": []}");
    open_window();
    h.click("Apply");
    h.frame();
    EXPECT_EQ(app().matcher_state, State::Idle);
    EXPECT_TRUE(h.ui.shows_text("Failed to apply the new sensitivity"));
    EXPECT_NE(log.take().find("failed to apply sensitivity"), std::string::npos);
}

TEST_F(Matcher, closing_the_window_while_measuring_returns_to_idle_and_keeps_raw_input) {
    start();
    app().config.turn_baseline = 500;
    open_window();
    app().matcher_state = State::TurnsDialog;
    h.frame();
    app().matcher_state = State::GameMeasuring;
    h.frame();
    // "#CLOSE" is the ID of the ImGui window's close button.
    h.click("#CLOSE");  // the window's close button
    EXPECT_FALSE(app().matcher_open);
    EXPECT_EQ(app().matcher_state, State::Idle);
    EXPECT_EQ(h.platform.raw_input_switches.back(), true);
}

TEST_F(Matcher, the_crosshair_exists_only_with_the_window_open_and_ticked) {
    start();
    RecordingSecondWindows second;
    // This draw callback, unlike the harness's, hands the frame a set of second windows to record
    // into.
    auto draw = [&] {
        FrameWindow window;
        window.hwnd = 1;
        window.inner_rect = UiRect{0, 0, 640, 480};
        window.second_windows = &second;
        update(app(), window);
    };
    app().config.sens_matcher_crosshair = true;
    h.ui.frame(draw);
    EXPECT_TRUE(second.crosshairs.empty());  // the matcher is closed
    app().matcher_open = true;
    app().monitor_size = std::pair{1920.0f, 1080.0f};
    h.ui.frame(draw);
    ASSERT_EQ(second.crosshairs.size(), 1u);
    // With a 1920 by 1080 monitor the crosshair sits at (958, 538), 2 less than the centre on each
    // axis.
    EXPECT_EQ(second.crosshairs[0], (std::pair{958.0f, 538.0f}));
    EXPECT_EQ(second.matcher_requests, 1);
    app().config.sens_matcher_crosshair = false;
    h.ui.frame(draw);
    EXPECT_EQ(second.crosshairs.size(), 1u);
}

}  // namespace
