#pragma once
// The FeedbackDialog and the request behind its "Send" button.
#include <cstdint>
#include <string>

struct GuiApp;
struct UiLinks;

struct FeedbackState {
    enum class Kind : uint8_t { Idle, Sending, Sent, Error } kind = Kind::Idle;
    std::string error;  // with Kind::Error: why the request failed

    static FeedbackState of(Kind kind) { return FeedbackState{kind, {}}; }
    static FeedbackState failed(std::string error) { return FeedbackState{Kind::Error, std::move(error)}; }
};

// The dialog's content; `can_send`: the message is not empty and no request is under way.
void feedback_dialog(GuiApp& app, bool can_send);

// "Send": a new numbered request with the fields' texts, in a task of its own.
void send_feedback(GuiApp& app);

// The task: POSTs the body to the feedback service at `url` and reports the answer to request
// `number`.
void feedback_task(const UiLinks& links, const std::string& url, const std::string& body, uint64_t number);

// The feedback service's address (a build setting).
const char* feedback_url();
