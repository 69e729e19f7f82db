/*
 * Runs one GUI frame on the main thread and routes the background tasks' reports into the record.
 * update first records the window's rectangle and handle, drains the UI event queue through
 * handle_ui_event, restarts the pipe client when due, applies the save and reset shortcuts and the
 * close guard, and only then lays out the views. Received pipe bytes collect in app.ipc_buffer
 * until ipc::take_frame cuts whole frames from it, and each decoded message updates the record and
 * asks for a repaint. The status panel is laid out before the central panel so that its height,
 * measured in this frame, sizes the area above it.
 */
#include "frame.h"

#include <imgui.h>

#include <chrono>

#include "debug_form.h"
#include "dialogs.h"
#include "feedback.h"
#include "ipc.h"
#include "number_text.h"
#include "matcher.h"
#include "pipe_client.h"
#include "profile_ops.h"
#include "settings_file.h"
#include "settings_panel.h"
#include "shortcuts.h"
#include "toolbar_status.h"
#include "ui_look.h"
#include "util.h"

namespace {

// Each byte as a decimal number, for the log: the bytes 1 and 200 give "[1, 200]".
std::string bytes_debug_form(const std::vector<uint8_t>& bytes) {
    std::string out = "[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(bytes[i]);
    }
    return out + "]";
}

// The daemon reports the profile now in force; its file's sensitivity goes into both the edited
// and the saved maps, so any edit made earlier for that path is replaced. When the file cannot be
// read, the value is 1.0 and the error is logged.
void on_active_profile_changed(GuiApp& app, std::string id) {
    app.active_profile_id = std::move(id);
    const cfg::Profile profile = profile_or_default(app, app.active_profile_id);
    const std::string path = cfg::profile_file_path(app.config, profile);
    double value = 1.0;
    if (auto read = read_sensitivity(path)) {
        value = *read;
        util::debug(kTarget, "active profile",
                    {util::field("id", profile.id), util::field("name", profile.name),
                     util::field_raw("sensitivity", display_number(value))});
    } else {
        util::error(kTarget, "failed to get sensitivity for active profile",
                    {util::field_raw("err", read.error().debug())});
    }
    app.sensitivities.insert_or_assign(path, value);
    app.saved_sensitivities.insert_or_assign(path, value);
    app.platform->request_repaint();
}

void handle_message(GuiApp& app, ipc::Message message) {
    if (auto* changed = std::get_if<ipc::IpcActiveProfileChanged>(&message)) {
        on_active_profile_changed(app, std::move(changed->id));
    } else if (auto* update = std::get_if<ipc::IpcUpdateAvailable>(&message)) {
        app.update_version = std::move(update->version);
        app.platform->request_repaint();
    }
}

void on_ipc_data(GuiApp& app, std::vector<uint8_t> bytes) {
    util::debug(kTarget, "ipc recv", {util::field_raw("data", bytes_debug_form(bytes))});
    // Bytes are appended before any cutting, so a frame split across two reads is completed by the
    // second read.
    app.ipc_buffer.insert(app.ipc_buffer.end(), bytes.begin(), bytes.end());
    for (;;) {
        ipc::Taken taken = ipc::take_frame(app.ipc_buffer);
        // The incomplete tail stays in the buffer until more data arrives.
        if (std::holds_alternative<ipc::NeedMore>(taken)) return;
        if (auto* error = std::get_if<ipc::Error>(&taken)) {
            util::error(kTarget, "ipc error parsing protobuf", {util::field_raw("err", error->report.debug())});
            return;
        }
        auto& frame = std::get<ipc::Frame>(taken);
        if (!frame.ipc.message) return;
        util::debug(kTarget, "ipc parsed", {util::field_raw("msg", ipc::text_form(*frame.ipc.message))});
        handle_message(app, std::move(*frame.ipc.message));
    }
}

// The frame is the only reader of the UI's event queue, which the pipe client may be waiting
// on: waiting here for room in the send queue could stop both for good, so a full queue
// drops this frame instead.
void on_ipc_connected(GuiApp& app) {
    app.ipc_buffer.clear();  // the partial frame of a lost connection must not prefix the next
    // app.hwnd is set here, because update handles no events before it has a handle.
    const auto frame = ipc::encode_frame(ipc::Ipc{ipc::IpcSetHwnd{*app.hwnd}});
    if (app.links.ipc_send_tx.try_send(frame) == chan::TrySend::Full)
        util::error(kTarget, "ipc send queue full, SetHwnd dropped");
}

// While the pipe is disconnected, a new pipe client starts at most once a second. The latest
// client's handle replaces the previous one in ipc_task_handle, which on_exit waits for.
void reconnect_if_due(GuiApp& app) {
    if (app.links.ipc_connected->load()) return;
    const auto now = app.platform->now();
    if (!(now > app.next_ipc_attempt)) return;
    app.next_ipc_attempt = now + std::chrono::seconds(1);
    app.ipc_task_handle = app.platform->spawn_task([links = app.links] { ipc_task(links); });
}

// A close with unsaved changes is cancelled and the quit dialog opens instead. Once
// close_confirmed is set, or when nothing is unsaved, the close goes ahead.
void close_guard(GuiApp& app, FrameWindow& window) {
    if (!window.close_requested) return;
    if (!app.close_confirmed && has_unsaved_changes(app)) {
        window.cancel_close = true;
        app.quit_dialog_open = true;
    }
}

// A dialog window: centred on the main window, not movable, collapsible or resizable,
// sized by its content.
bool begin_dialog(const char* title, bool* open) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot (0.5, 0.5) puts the window's centre, not its corner, on the viewport's centre.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings;
    // Callers must call ImGui::End whatever this returns, as ImGui requires.
    return ImGui::Begin(title, open, flags);
}

// The dialog is closed by its close button, or else by an Escape press that nothing drawn
// before took.
template <class Content>
bool closable_dialog(const char* title, Content&& content) {
    bool open = true;
    if (begin_dialog(title, &open)) content();
    ImGui::End();
    return !open || consume_key_without_ctrl(ImGuiKey_Escape);
}

void dialogs(GuiApp& app, FrameWindow& window) {
    if (app.quit_dialog_open) {
        // This dialog has no close button, so it ends only through what unsaved_changes_dialog
        // does.
        begin_dialog("There are unsaved changes. Quit anyway?", nullptr);
        unsaved_changes_dialog(app, window);
        ImGui::End();
    }
    if (app.feedback_open) {
        const bool can_send = !app.feedback_message.empty() && (app.feedback_state.kind == FeedbackState::Kind::Idle ||
                                                                app.feedback_state.kind == FeedbackState::Kind::Error);
        if (closable_dialog("Send Feedback", [&] { feedback_dialog(app, can_send); })) {
            // Closing discards the draft and the last outcome, so the next opening starts empty.
            app.feedback_open = false;
            app.feedback_email.clear();
            app.feedback_message.clear();
            app.feedback_state = FeedbackState{};
        }
    }
    if (app.confirm_delete_open && closable_dialog("Confirm Delete", [&] { confirm_delete_dialog(app); }))
        app.confirm_delete_open = false;
    if (app.add_profile_open && closable_dialog("Add Profile", [&] { add_profile_dialog(app); }))
        app.add_profile_open = false;
}

// The main window fills the work area without a title bar or frame, and it is not brought to the
// front when clicked, so it stays behind the dialogs and the toolbar.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void begin_main_window() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    // This is begun twice per frame under the same name; ImGui adds the second Begin's content to
    // the same window.
    ImGui::Begin("##main", nullptr, kPanelFlags);
}

// The status bar's panel along the bottom edge; returns its height and the estimate of
// the status bar's height that sizes the profile area.
std::pair<float, float> status_panel(GuiApp& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // There is one row for an announced update and one for a lost pipe connection, with at least
    // one row. For example, with both rows, a frame height of 19, item spacing of 4 and padding of
    // 8 give 2·19 + 4 + 16 = 58, unless px(20) is larger.
    const int expected_rows = (app.update_version ? 1 : 0) + (app.links.ipc_connected->load() ? 0 : 1);
    const int rows = expected_rows == 0 ? 1 : expected_rows;
    const float height = std::max(px(20), rows * ImGui::GetFrameHeight() + (rows - 1) * style.ItemSpacing.y +
                                              2 * style.WindowPadding.y);
    const ImVec2 region = ImGui::GetContentRegionMax();
    // Places the panel so that its bottom edge meets the content region's bottom extended by the
    // window padding.
    ImGui::SetCursorPos(ImVec2(0, region.y + style.WindowPadding.y - height));
    ImGui::BeginChild("##status_bar", ImVec2(ImGui::GetWindowWidth(), height), ImGuiChildFlags_AlwaysUseWindowPadding,
                      ImGuiWindowFlags_NoScrollbar);
    int shown = status_bar(app);
    ImGui::EndChild();
    // The count of rows that status_bar showed, at least 1, gives the estimate: 2 rows give px(20)
    // plus one item spacing.
    if (shown == 0) shown = 1;
    const float estimate = px(10.0f * shown) + (shown - 1) * style.ItemSpacing.y;
    return {height, estimate};
}

void toolbar_area(GuiApp& app) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The toolbar is pinned px(10) in from the work area's top right corner. The pivot (1, 0)
    // anchors the window's right edge there, so it grows leftwards as its content widens.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - px(10), viewport->WorkPos.y + px(10)),
                            ImGuiCond_Always, ImVec2(1, 0));
    ImGui::SetNextWindowBgAlpha(0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##toolbar", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
    toolbar(app);
    ImGui::End();
    // The two pushed style variables are popped after End, so they are in effect while the window
    // is begun.
    ImGui::PopStyleVar(2);
}

void central_panel(GuiApp& app, float status_height, float status_estimate) {
    ImGui::SetCursorPos(ImVec2(0, 0));
    // Fills the main window from the top down to the status panel.
    const ImVec2 size(ImGui::GetWindowWidth(), ImGui::GetWindowHeight() - status_height);
    ImGui::BeginChild("##central", size, ImGuiChildFlags_AlwaysUseWindowPadding, ImGuiWindowFlags_NoScrollbar);
    central_content(app, status_estimate);
    ImGui::EndChild();
}

}  // namespace

void handle_ui_event(GuiApp& app, UiEvent event) {
    if (auto* data = std::get_if<IpcData>(&event)) {
        on_ipc_data(app, std::move(data->bytes));
    } else if (std::holds_alternative<IpcConnected>(event)) {
        on_ipc_connected(app);
    } else if (auto* feedback_error = std::get_if<FeedbackError>(&event)) {
        // An older request's answer arriving late must not overwrite a newer one's.
        if (feedback_error->request == app.feedback_request)
            app.feedback_state = FeedbackState::failed(std::move(feedback_error->text));
    } else if (auto* sent = std::get_if<FeedbackSent>(&event)) {
        if (sent->request == app.feedback_request) app.feedback_state = FeedbackState::of(FeedbackState::Kind::Sent);
    } else if (auto* driver = std::get_if<DriverStateChanged>(&event)) {
        app.driver_state = std::move(driver->state);
    } else if (std::holds_alternative<Reload>(event)) {
        reselect_profile(app);
    } else if (auto* raw = std::get_if<RawInput>(&event)) {
        matcher_on_raw_input(app, raw->event);
    }
}

void update(GuiApp& app, FrameWindow& window) {
    if (window.inner_rect) app.window_rect = *window.inner_rect;
    // Until the window has a Win32 handle, the frame draws nothing and leaves the events queued,
    // because the SetHwnd sent on connection reads app.hwnd.
    if (!app.hwnd) {
        if (!window.hwnd) return;
        app.hwnd = window.hwnd;
    }
    // Every report queued so far is handled before anything is drawn, so the views see this
    // frame's state.
    for (auto polled = app.links.events_rx.try_recv(); polled.ready(); polled = app.links.events_rx.try_recv())
        handle_ui_event(app, std::move(*polled.item));
    reconnect_if_due(app);

    // The shortcuts run before close_guard, so a save made in this frame is counted before unsaved
    // changes are checked.
    if (consume_save_shortcut()) save(app);
    if (consume_reset_shortcut()) revert(app);
    close_guard(app, window);

    begin_main_window();
    const auto [status_height, status_estimate] = status_panel(app);
    ImGui::End();
    dialogs(app, window);
    toolbar_area(app);
    begin_main_window();
    central_panel(app, status_height, status_estimate);
    ImGui::End();

    show_crosshair_viewport(app, window);
    show_matcher_viewport(app, window);
}
