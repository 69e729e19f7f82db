/*
 * Fetches the version file once, parses it and sends the parsed version to the event loop, logging
 * the raw and parsed forms at debug level. The first failure returns early as the Status error.
 */
#include "update_check.h"

#include "app_event.h"
#include "semver.h"
#include "util.h"

namespace {
constexpr const char* kTarget = "glidewarp";
}

Status check_latest_version(const VersionFetch& fetch) {
    auto body = fetch();
    if (!body) return fail(std::move(body.error()));
    util::debug(kTarget, "version check response (raw)", {util::field("text", *body)});

    auto version = semver::parse_version_file(*body);
    if (!version) return fail(std::move(version.error()));
    util::debug(kTarget, "version check response (parsed)",
                {util::field_raw("version", semver::to_string(*version))});

    // send gives false when the channel is closed, and that becomes the error below.
    if (!app_tx_slot().wait().send(LatestVersionReceived{std::move(*version)}))
        return fail("sending on a closed channel");
    return {};
}
