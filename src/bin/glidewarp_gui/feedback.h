#pragma once
// The FeedbackDialog and the request behind its "Send" button.
#include <cstdint>
#include <string>

struct FeedbackState {
    enum class Kind : uint8_t { Idle, Sending, Sent, Error } kind = Kind::Idle;
    std::string error;  // with Kind::Error: why the request failed

    static FeedbackState of(Kind kind) { return FeedbackState{kind, {}}; }
    static FeedbackState failed(std::string error) { return FeedbackState{Kind::Error, std::move(error)}; }
};

struct GuiApp;

// The dialog's content; `can_send`: the message is not empty and no request is under way.
void feedback_dialog(GuiApp& app, bool can_send);
