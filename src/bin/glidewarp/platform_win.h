#pragma once
#include "platform.h"

// The process's one Platform on Windows.
Platform& windows_platform();
