#pragma once
// The Sensitivity Matcher: a state machine driven by raw input (right CTRL presses and
// horizontal counts), and its window.
#include <cstdint>

#include "win.h"

struct GuiApp;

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

struct FrameWindow;

// The matcher's own window, in every frame while it is open.
void show_matcher_viewport(GuiApp& app, FrameWindow& window);
// The crosshair overlay, in the frames in which the matcher is open with "Show Crosshair".
void show_crosshair_viewport(GuiApp& app, FrameWindow& window);
