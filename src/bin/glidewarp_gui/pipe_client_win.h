#pragma once
// The GUI's end of the daemon's pipe on Windows.
#include <memory>

#include "channel.h"
#include "error.h"
#include "pipe_stream.h"

// Opens \\.\pipe\glidewarp_sock (waiting for a free instance while all are busy) and serves
// it with overlapped I/O: one wait over the read, the UI's send queue and a one-second timer.
Result<std::unique_ptr<PipeStream>> open_pipe_stream(chan::Receiver<IpcSendItem> sends);
