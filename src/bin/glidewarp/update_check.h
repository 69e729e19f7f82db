#pragma once
// Once per start: what is the newest published version? The answer goes to the event loop,
// which decides whether it is news. Every failure is silent.
#include <functional>
#include <string>
#include <string_view>

#include "error.h"

// The body of the version file, however it was fetched.
using VersionFetch = std::function<Result<std::string>()>;

// Fetches, parses and sends LatestVersionReceived to the event loop, waiting while the
// channel is full. The report of a failure is for the caller to drop.
Status check_latest_version(const VersionFetch& fetch);

// ---- Windows: the shipped fetch over WinHTTP, with the system's TLS and certificate checks

// https://<update host>/version.txt; the host is chosen when the program is built.
std::string version_file_url();

// One GET of `url` (https, or http for tests on loopback) without headers of our own; the
// whole body, whatever the status.
Result<std::string> http_get_body(std::string_view url);

// check_latest_version of http_get_body(version_file_url()).
Status check_latest_version();
