#pragma once
// The Sensitivity Matcher: a state machine driven by raw input (right CTRL presses and
// horizontal counts) in which the user measures one turn of a game, its window, and the
// crosshair overlay that stands in for a game's own crosshair.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win.h"

struct GuiApp;
struct FrameWindow;

enum class MatcherState : uint8_t {
    Idle = 0,
    BaselineInstructions = 1,
    BaselineMeasuring = 2,
    TurnsDialog = 3,
    DpiDialog = 4,
    GameInstructions = 5,
    GameMeasuring = 6,
    Result = 7,
};

// Every raw-input event, whether the matcher's window is open or not.
void matcher_on_raw_input(GuiApp& app, const win::RawInputEvent& event);

// The matcher's own window, in every frame while it is open.
void show_matcher_viewport(GuiApp& app, FrameWindow& window);
// The content of that window, for the current state.
void matcher_view(GuiApp& app);
// The crosshair overlay, in the frames in which the matcher is open with "Show Crosshair".
void show_crosshair_viewport(GuiApp& app, FrameWindow& window);

// At most this many bars beyond the first: a huge or infinite ratio must not stall the frame.
inline constexpr int kMaxExtraBars = 10;

// The bars of a game measurement: how full each extra bar beyond the first is, at most
// kMaxExtraBars of them, and what did not fit ("... and N more" or "ratio too large").
struct ExtraBars {
    std::vector<float> fills;
    std::optional<std::string> overflow;
};
ExtraBars extra_bars(double ratio);
