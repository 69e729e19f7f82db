#pragma once
// The GUI's pipe client, `ipc_task`: one run makes one connection attempt and serves that
// connection until it ends. It relays what it reads to the UI, writes what the UI queues and
// sends a Ping every second; the UI decodes and answers.
#include "ui_event.h"

void ipc_task(const UiLinks& links);
