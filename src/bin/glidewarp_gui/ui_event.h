#pragma once
// What the GUI's background tasks report to the UI, and the links they report through.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "channel.h"
#include "driver_install.h"
#include "pipe_stream.h"
#include "win.h"

struct IpcData {
    std::vector<uint8_t> bytes;  // 1 to 8,192 bytes read from the pipe
};
struct IpcConnected {};
struct FeedbackError {
    std::string text;
    uint64_t request = 0;  // which "Send" it answers
};
struct FeedbackSent {
    uint64_t request = 0;
};
struct DriverStateChanged {
    DriverState state;
};
struct Reload {};
struct RawInput {
    win::RawInputEvent event;
};
using UiEvent = std::variant<IpcData, IpcConnected, FeedbackError, FeedbackSent, DriverStateChanged, Reload, RawInput>;

inline constexpr size_t kUiChannelCapacity = 999;

class GuiPlatform;

// The channels and the flag that the UI shares with its tasks. Both channels' ends live as
// long as the record, so a send never fails while the window is open, and frames that one
// pipe connection did not take wait for the next.
struct UiLinks {
    GuiPlatform* platform = nullptr;  // outlives every task
    chan::Sender<UiEvent> events_tx;
    chan::Receiver<UiEvent> events_rx;  // drained by the frame only
    chan::Sender<IpcSendItem> ipc_send_tx;
    chan::Receiver<IpcSendItem> ipc_send_rx;  // taken by the pipe client
    std::shared_ptr<std::atomic<bool>> ipc_connected = std::make_shared<std::atomic<bool>>(false);

    static UiLinks create(GuiPlatform& platform);
};
