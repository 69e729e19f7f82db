/*
 * Builds the JSON object the feedback service expects and serializes it compactly, with the two
 * fixed fields naming where the feedback came from.
 */
#include "feedback_body.h"

#include "json_text.h"

std::string feedback_body(std::string_view email, std::string_view message) {
    const nlohmann::json body = {
        {"email", email}, {"message", message}, {"source", "glidewarp_gui"}, {"subject", "GlideWarp"}};
    return compact_json(body);
}
