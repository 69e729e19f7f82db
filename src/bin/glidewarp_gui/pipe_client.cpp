/*
 * Runs one pipe connection for the UI. ipc_task asks the platform for a stream, marks the
 * connection as up and tells the UI. serve then loops on the stream's events until EOF, an end
 * marker or an error. Read bytes go to the UI as IpcData with a repaint, queued frames are written
 * as they are, and each tick writes a Ping with an increasing id. ConnectedFlag clears the shared
 * flag however the task ends.
 */
#include "pipe_client.h"

#include "gui_app.h"
#include "ipc.h"
#include "util.h"

namespace {

// Set while a connection is up; cleared, with a repaint so that the UI notices, on every
// way out of the task.
class ConnectedFlag {
public:
    explicit ConnectedFlag(const UiLinks& links) : links_(links) {}
    ~ConnectedFlag() {
        links_.ipc_connected->store(false);
        links_.platform->request_repaint();
    }
    void set() {
        links_.ipc_connected->store(true);
        links_.platform->request_repaint();
    }

private:
    const UiLinks& links_;
};

Status send_to_ui(const UiLinks& links, UiEvent event) {
    if (!links.events_tx.send(std::move(event))) return fail("failed to send to the UI: channel closed");
    return {};
}

Status serve(const UiLinks& links, PipeStream& stream) {
    // Ping ids start at 0 for each connection and go up by one per tick.
    int64_t ping_id = 0;
    for (;;) {
        PipeEvent event = stream.next();
        if (auto* read = std::get_if<PipeBytes>(&event)) {
            // The bytes are copied into the event because PipeBytes is valid only until the next
            // wait.
            if (auto sent = send_to_ui(links, IpcData{{read->bytes.begin(), read->bytes.end()}}); !sent) return sent;
            links.platform->request_repaint();
        } else if (std::holds_alternative<PipeEof>(event)) {
            util::debug(kTarget, "ipc EOF received");
            // EOF ends serving as a normal return, not as an error.
            return {};
        } else if (auto* failed = std::get_if<PipeReadFailed>(&event)) {
            // The connection goes on for writing; this line tells a deaf connection from a quiet one.
            util::debug(kTarget, "ipc read failed", {util::field("err", failed->err)});
        } else if (auto* send = std::get_if<PipeSend>(&event)) {
            const auto* frame = std::get_if<std::vector<uint8_t>>(&send->item);
            // Any item that is not a frame is the end marker, which ends the connection without an
            // error.
            if (!frame) return {};  // the end marker
            if (auto written = stream.write_all(*frame); !written) return written;
        } else {
            const auto ping = ipc::encode_frame(ipc::Ipc{ipc::IpcPing{ping_id++}});
            if (auto written = stream.write_all(ping); !written) return written;
        }
    }
}

Status connect_and_serve(const UiLinks& links, ConnectedFlag& connected) {
    auto stream = links.platform->connect_pipe(links.ipc_send_rx);
    if (!stream) return fail(std::move(stream.error()));
    // The flag is set only once the stream is open, so a failed connect never shows as connected,
    // yet the destructor still clears the flag and repaints.
    connected.set();
    if (auto sent = send_to_ui(links, IpcConnected{}); !sent) return sent;
    return serve(links, **stream);
}

}  // namespace

void ipc_task(const UiLinks& links) {
    util::debug(kTarget, "ipc task spawned");
    {
        // Scoped so that the flag is cleared and a repaint is requested before the exit line is
        // logged.
        ConnectedFlag connected(links);
        if (auto result = connect_and_serve(links, connected); !result)
            util::error(kTarget, "ipc task error", {util::field_raw("err", result.error().debug())});
    }
    util::debug(kTarget, "ipc task exited");
}
