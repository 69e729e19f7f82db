/*
 * Draws the feedback dialog and sends its contents to the feedback service on a background task.
 * Each send increments app.feedback_request and tags its task with the new number. A later
 * FeedbackSent or FeedbackError can then be matched to the request it answers. The dialog shows a
 * thank-you once the state is Sent, and the failure reason while it is Error.
 */
#include "feedback.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "feedback_body.h"
#include "gui_app.h"
#include "ui_look.h"
#include "util.h"

#ifndef GLIDEWARP_FEEDBACK_URL
// This default applies when the build defines no GLIDEWARP_FEEDBACK_URL.
#define GLIDEWARP_FEEDBACK_URL "https://feedback.glidewarp.app/"
#endif

const char* feedback_url() { return GLIDEWARP_FEEDBACK_URL; }

void feedback_dialog(GuiApp& app, bool can_send) {
    if (app.feedback_state.kind == FeedbackState::Kind::Sent) {
        text("Thanks for your feedback!");
        return;
    }
    text("Email (optional -- if you want a reply)");
    ImGui::InputText("##feedback_email", &app.feedback_email);
    ImGui::Dummy(ImVec2(0, px(8)));
    text("Message");
    // The message box gets 70% of the window's width and 50% of its height, for example 700 by 300
    // for a 1000 by 600 window, before px scaling.
    const float width = app.window_rect.max_x - app.window_rect.min_x;
    const float height = app.window_rect.max_y - app.window_rect.min_y;
    ImGui::InputTextMultiline("##feedback_message", &app.feedback_message, ImVec2(px(0.7f * width), px(0.5f * height)));
    ImGui::Dummy(ImVec2(0, px(8)));
    // Paired with the EndDisabled below, this greys out the Send button while can_send is false.
    begin_enabled(can_send);
    if (button_in(ui_look().size24, "Send")) send_feedback(app);
    ImGui::EndDisabled();
    if (app.feedback_state.kind == FeedbackState::Kind::Error) {
        ImGui::Dummy(ImVec2(0, px(8)));
        red_text("There was an error sending your feedback. Please try again later.");
        ImGui::Dummy(ImVec2(0, px(8)));
        red_text(app.feedback_state.error);
    }
}

void send_feedback(GuiApp& app) {
    // Sending is set before the task starts, so the next frame's can_send is false and a second
    // click cannot start a duplicate request.
    app.feedback_state = FeedbackState::of(FeedbackState::Kind::Sending);
    const uint64_t number = ++app.feedback_request;
    // The body is built now from the fields' current text; edits after the click do not change
    // what is sent.
    app.platform->spawn_task([links = app.links, body = feedback_body(app.feedback_email, app.feedback_message), number] {
        feedback_task(links, feedback_url(), body, number);
    });
}

void feedback_task(const UiLinks& links, const std::string& url, const std::string& body, uint64_t number) {
    auto status = links.platform->post_json(url, body);
    std::string failure;
    if (!status)
        failure = status.error().display_chain();
    else if (*status >= 400 && *status <= 599)
        failure = "the feedback service answered with HTTP status " + std::to_string(*status);
    if (failure.empty()) {
        links.events_tx.send(FeedbackSent{number});
        return;
    }
    util::debug(kTarget, "failed to send feedback", {util::field("err", failure)});
    links.events_tx.send(FeedbackError{failure, number});
}
