#pragma once
// The daemon's named pipe on Windows: the listener whose accepts the event loop takes, and
// the thread that serves each connection.
#include <cstdint>
#include <memory>
#include <string>

#include "channel.h"
#include "error.h"
#include "ipc.h"
#include "platform.h"

// Creates the first instance of the pipe, which fails while another process serves the
// name, then keeps one instance waiting and sends each connected one on `accepts` until
// the returned listener is destroyed. Tests give a name of their own.
Result<std::unique_ptr<Running>> start_ipc_server(chan::Sender<AcceptResult> accepts,
                                                  const std::string& name = ipc::kPipeName);

// Serves one connection (handle_ipc_client) on a detached thread of its own. The
// connection keeps `queue_tx` so that its queue stays open as long as it lives. An error
// when the thread cannot be started; the pipe is then closed.
Status spawn_ipc_client(std::shared_ptr<IpcConnectionHandle> connection, uint64_t client_id,
                        chan::Sender<Frame> queue_tx, chan::Receiver<Frame> queue_rx);
