#pragma once
#include <filesystem>
#include <memory>

#include "config_watch.h"
#include "error.h"
#include "platform.h"

// Watches `folder` (not recursively) until the result is destroyed; debounced batches of
// its changes go to `events`.
Result<std::unique_ptr<Running>> watch_folder(const std::filesystem::path& folder,
                                              chan::Sender<DebouncedResult> events);
