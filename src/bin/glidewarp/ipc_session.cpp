/*
 * Turns one pipe connection's stream events into actions on the connection's own thread. serve
 * writes each queued frame to the pipe and hands read bytes to on_bytes_read. on_bytes_read keeps
 * unframed bytes in the session's pending buffer, cuts off complete frames and forwards each
 * IpcSetHwnd to the event loop as an app event. The connection ends on the first write or parse
 * error, when the event loop closes it, at end of input, or on a failed read; serve_ipc_connection
 * then logs the end and sends IpcDisconnect with the client id.
 */
#include "ipc_session.h"

#include "app_event.h"
#include "ipc.h"
#include "util.h"

namespace {

constexpr const char* kTarget = "glidewarp";

// Everything up to the end; success when the connection ends without error (a failed read).
Status serve(IpcSession& session, IpcStream& stream) {
    for (;;) {
        IpcStreamEvent event = stream.next();
        if (auto* queued = std::get_if<QueuedFrame>(&event)) {
            if (auto written = stream.write_all(queued->frame); !written) return written;
        } else if (auto* read = std::get_if<BytesRead>(&event)) {
            if (auto handled = on_bytes_read(session, read->bytes); !handled) return handled;
        } else if (std::holds_alternative<ClosedByServer>(event)) {
            return fail(kClosedByServer);
        } else if (std::holds_alternative<ReadEof>(event)) {
            util::debug(kTarget, "ipc EOF received", {util::field("client_id", session.client_id)});
            return fail("ipc EOF received");
        } else {
            util::error(kTarget, "ipc client read error",
                        {util::field("client_id", session.client_id),
                         util::field_raw("err", std::get<ReadFailed>(event).err)});
            return {};
        }
    }
}

}  // namespace

Status on_bytes_read(IpcSession& session, std::span<const uint8_t> bytes) {
    session.pending.insert(session.pending.end(), bytes.begin(), bytes.end());
    for (;;) {
        // Frames are removed from pending as they are cut. A result that is neither an error nor a
        // frame means more bytes are needed, and the rest stays for the next read.
        ipc::Taken taken = ipc::take_frame(session.pending);
        if (auto* bad = std::get_if<ipc::Error>(&taken)) {
            util::error(kTarget, "ipc error parsing protobuf",
                        {util::field("client_id", session.client_id), util::field_raw("err", bad->report.debug())});
            return fail(std::move(bad->report).context("error parsing protobuf"));
        }
        auto* frame = std::get_if<ipc::Frame>(&taken);
        if (!frame) return {};
        // Passed over at once: a client sending nothing else must not pile up its bytes here.
        if (!frame->ipc.message) continue;
        const ipc::Message& message = *frame->ipc.message;
        util::debug(kTarget, "ipc recv",
                    {util::field("client_id", session.client_id), util::field_raw("msg", ipc::text_form(message))});
        // Only IpcSetHwnd reaches the event loop; any other decoded message is logged and dropped.
        if (auto* hwnd = std::get_if<ipc::IpcSetHwnd>(&message)) send_app_event(IpcSetHwnd{hwnd->value});
    }
}

void serve_ipc_connection(uint64_t client_id, IpcStream& stream) {
    // Pending bytes live only as long as this call, so a partial frame is dropped when the
    // connection ends.
    IpcSession session{client_id, {}};
    if (auto ended = serve(session, stream); !ended) {
        util::error(kTarget, "ipc error while handling connection",
                    {util::field("client_id", client_id), util::field_raw("err", ended.error().debug())});
    }
    util::debug(kTarget, "ipc client disconnected", {util::field("client_id", client_id)});
    // Sent however serve ended, so the event loop can forget this client.
    send_app_event(IpcDisconnect{client_id});
}
