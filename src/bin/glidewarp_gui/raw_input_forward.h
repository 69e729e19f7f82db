#pragma once
// The task that carries raw input from the raw-input thread into the UI's event channel, and
// asks for a frame once a second besides, so that the UI shows what changed meanwhile.
#include "channel.h"
#include "ui_event.h"
#include "win.h"

// Runs for the life of the process.
void forward_raw_input(const UiLinks& links, chan::Receiver<win::RawInputEvent> raw);
