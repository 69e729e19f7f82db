// The GUI's pipe client against a scripted connection: what it relays, writes and logs, and
// that the connected flag is down again on every way out.
#include <gtest/gtest.h>

#include <deque>

#include "fake_gui_platform.h"
#include "ipc.h"
#include "log_capture.h"
#include "pipe_client.h"

using testing_support::LogCapture;

namespace {

using Bytes = std::vector<uint8_t>;

// What the connection saw; it outlives the connection, which the task owns.
struct Record {
    // One entry per write_all call, holding the exact bytes written.
    std::vector<Bytes> written;
    // Overwritten at every next() call, so it holds the connected flag as it was at the last call.
    bool connected_while_serving = false;
};

// Hands out scripted events, then what the UI queued; a write fails once `write_error` is set.
class ScriptedStream final : public PipeStream {
public:
    ScriptedStream(std::deque<PipeEvent> script, chan::Receiver<IpcSendItem> sends, std::shared_ptr<Record> record,
                   std::optional<std::string> write_error, const UiLinks& links)
        : script_(std::move(script)), sends_(std::move(sends)), record_(std::move(record)),
          write_error_(std::move(write_error)), links_(links) {}

    // Serves the script first, then anything the UI has queued, and ends with PipeEof once both
    // are empty.
    PipeEvent next() override {
        record_->connected_while_serving = links_.ipc_connected->load();
        if (!script_.empty()) {
            PipeEvent event = std::move(script_.front());
            script_.pop_front();
            return event;
        }
        if (auto polled = sends_.try_recv(); polled.ready()) return PipeSend{std::move(*polled.item)};
        return PipeEof{};
    }
    Status write_all(std::span<const uint8_t> bytes) override {
        // Once set, every write fails, with no bytes recorded.
        if (write_error_) return fail(*write_error_);
        record_->written.emplace_back(bytes.begin(), bytes.end());
        return {};
    }

private:
    std::deque<PipeEvent> script_;
    chan::Receiver<IpcSendItem> sends_;
    std::shared_ptr<Record> record_;
    std::optional<std::string> write_error_;
    // A reference to the fixture's links, which outlive the task run inside each test.
    const UiLinks& links_;
};

class PipeClient : public ::testing::Test {
protected:
    LogCapture& log = LogCapture::get();
    FakeGuiPlatform platform;
    UiLinks links = UiLinks::create(platform);
    std::shared_ptr<Record> record = std::make_shared<Record>();

    void connect_with(std::deque<PipeEvent> script, std::optional<std::string> write_error = std::nullopt) {
        // The script is captured by copy, so every connect hands the stream the whole script
        // again.
        platform.connect = [=, this](chan::Receiver<IpcSendItem> sends) -> Result<std::unique_ptr<PipeStream>> {
            return std::make_unique<ScriptedStream>(script, std::move(sends), record, write_error, links);
        };
    }

    std::vector<UiEvent> ui_events() {
        std::vector<UiEvent> out;
        for (auto p = links.events_rx.try_recv(); p.ready(); p = links.events_rx.try_recv()) out.push_back(std::move(*p.item));
        return out;
    }

    std::string run() {
        // The first take discards earlier lines, so the returned text belongs to this run only.
        log.take();
        ipc_task(links);
        return log.take();
    }
};

TEST_F(PipeClient, pings_count_up_from_zero_queued_frames_go_out_and_the_end_marker_ends_quietly) {
    static const uint8_t read[] = {0x02, 0x1A, 0x00};
    // Expected writes are the first tick's ping, the queued frame and the second tick's ping. The
    // tick after the end marker is never reached. The UI gets the connect event, then the bytes
    // read.
    connect_with({PipeTick{}, PipeBytes{read}, PipeSend{Bytes{0x02, 0x3A, 0x00}}, PipeTick{}, PipeSend{EndMarker{}},
                  PipeTick{}});
    const std::string lines = run();

    EXPECT_EQ(record->written, (std::vector<Bytes>{{0x02, 0x1A, 0x00}, {0x02, 0x3A, 0x00}, {0x04, 0x1A, 0x02, 0x08, 0x01}}));
    EXPECT_TRUE(record->connected_while_serving);
    EXPECT_FALSE(links.ipc_connected->load());
    const auto events = ui_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<IpcConnected>(events[0]));
    EXPECT_EQ(std::get<IpcData>(events[1]).bytes, (Bytes{0x02, 0x1A, 0x00}));
    EXPECT_TRUE(testing_support::appear_in_order(lines, {"ipc task spawned", "ipc task exited"}));
    EXPECT_EQ(lines.find("ipc task error"), std::string::npos);
}

TEST_F(PipeClient, a_read_of_the_whole_buffer_reaches_the_ui_as_one_event) {
    // A read that fills the whole buffer must reach the UI as a single IpcData; events[0] is the
    // connect event.
    static const std::vector<uint8_t> full(kPipeReadBufferSize, 0x07);
    connect_with({PipeBytes{full}, PipeEof{}});
    run();
    const auto events = ui_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<IpcData>(events[1]).bytes.size(), kPipeReadBufferSize);
}

TEST_F(PipeClient, a_daemon_that_is_not_running_ends_the_task_with_an_error_line_and_the_flag_down) {
    // Without connect_with the fake platform's default connect is used, and this test expects it
    // to fail with os error 2.
    const std::string lines = run();
    EXPECT_FALSE(links.ipc_connected->load());
    EXPECT_TRUE(ui_events().empty());
    EXPECT_TRUE(testing_support::appear_in_order(lines, {"ipc task spawned", "ipc task error", "os error 2", "ipc task exited"}));
}

TEST_F(PipeClient, a_failed_read_is_logged_and_the_connection_goes_on_until_a_write_fails) {
    // The read failure is only logged. The following tick makes a write, which fails with the
    // scripted error and ends the task.
    connect_with({PipeReadFailed{"The network name is no longer available. (os error 64)"}, PipeTick{}},
                 "The pipe is being closed. (os error 232)");
    const std::string lines = run();
    EXPECT_TRUE(testing_support::appear_in_order(
        lines, {"ipc read failed", "os error 64", "ipc task error", "os error 232", "ipc task exited"}));
    EXPECT_FALSE(links.ipc_connected->load());
}

TEST_F(PipeClient, the_end_of_the_stream_ends_the_task_without_an_error) {
    connect_with({PipeEof{}});
    const std::string lines = run();
    EXPECT_NE(lines.find("ipc EOF received"), std::string::npos);
    EXPECT_EQ(lines.find("ipc task error"), std::string::npos);
    EXPECT_FALSE(links.ipc_connected->load());
}

}  // namespace
