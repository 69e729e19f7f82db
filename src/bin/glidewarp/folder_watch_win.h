#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>

#include "config_watch.h"
#include "error.h"
#include "platform.h"

// Watches `folder` (not recursively) until the result is destroyed; debounced batches of
// its changes go to `events`. More changes at once than `buffer_bytes` of records hold are
// reported as one event naming the folder itself. When the folder is gone or replaced, or
// the watch fails, one batch of errors goes to `events` and the watch ends.
Result<std::unique_ptr<Running>> watch_folder(const std::filesystem::path& folder,
                                              chan::Sender<DebouncedResult> events,
                                              size_t buffer_bytes = 64 * 1024);
