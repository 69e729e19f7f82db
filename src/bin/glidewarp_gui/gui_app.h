#pragma once
// The GUI's one application record. Every field is read and written on the main thread only,
// inside a frame or in on_exit; background tasks reach the UI through `links`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cfg.h"
#include "driver_install.h"
#include "error.h"
#include "feedback.h"
#include "frame_window.h"
#include "gui_platform.h"
#include "matcher.h"
#include "sensitivity_map.h"
#include "ui_event.h"

inline constexpr const char* kTarget = "glidewarp_gui";
inline constexpr const char* kDefaultProfileId = "Default";
inline constexpr const char* kWindowTitle = "GlideWarp 3.4.0";

struct GuiApp {
    using Clock = GuiPlatform::Clock;

    GuiPlatform* platform = nullptr;  // not owned; outlives the record
    UiLinks links;

    std::optional<uint64_t> hwnd;      // the main window's handle, sent as SetHwnd
    DriverState driver_state;          // the RawAccel driver, as the settings panel shows it
    cfg::Config saved_config;          // as last loaded or saved
    cfg::Config config;                // the edited configuration that every view changes
    std::string active_profile_id = kDefaultProfileId;    // what the daemon reports in force
    std::string selected_profile_id = kDefaultProfileId;  // what the profile editor shows
    std::vector<uint8_t> ipc_buffer;  // received pipe bytes not yet cut into frames
    std::string feedback_email;
    std::string feedback_message;
    std::string new_profile_name;       // the AddProfileDialog's "Profile Name"
    std::string new_profile_id;         // the id prepared for the profile to be added
    std::string new_profile_copy_from;  // the id chosen in its "Copy From" box
    std::optional<std::string> add_profile_error;  // why the last "OK" could not copy the file
    std::optional<std::string> profile_error;      // why the selected profile's sensitivity is unknown
    std::optional<std::string> update_version;     // the newer version the daemon announced
    FeedbackState feedback_state;
    uint64_t feedback_request = 0;  // the number of the latest "Send"; only its answer counts
    Clock::time_point next_ipc_attempt;  // the next pipe connection may start after this
    Clock::time_point start_cooldown;    // "Start" stays hidden until this
    SensitivityMap saved_sensitivities;  // as last read from or written to the files
    SensitivityMap sensitivities;        // edited
    UiRect window_rect;                  // the main window's inner rectangle
    int64_t matcher_counts = 0;
    double matcher_result = 0;
    int64_t matcher_turns = 0;
    float matcher_window_pos[2] = {0, 0};
    double matcher_dpi = 0;
    double matcher_cm_per_360 = 0;
    TaskHandle ipc_task_handle;                     // the latest pipe client
    std::optional<std::pair<float, float>> monitor_size;  // of the monitor holding (0, 0)
    bool feedback_open = false;
    bool quit_dialog_open = false;
    bool close_confirmed = false;
    bool confirm_delete_open = false;
    bool matcher_open = false;
    bool add_profile_open = false;
    bool add_profile_focus = false;  // the name field takes the keyboard focus once
    MatcherState matcher_state = MatcherState::Idle;
    std::optional<std::string> matcher_error;  // why the last "Apply" could not write the file

    // Loads the configuration, reads the stored profiles' sensitivities, starts the raw-input
    // thread and its forwarder, selects "Default" and checks the driver.
    static Result<GuiApp> create(GuiPlatform& platform);

    // The main window is closing: the pipe client gets the end marker and up to half a
    // second to finish.
    void on_exit();
};
