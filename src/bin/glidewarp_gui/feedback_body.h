#pragma once
// The body of a feedback request, as the feedback service expects it.
#include <string>
#include <string_view>

// {"email":…,"message":…,"source":"glidewarp_gui","subject":"GlideWarp"}, compact, with both
// texts as typed (nothing trimmed or checked; an empty e-mail stays an empty string).
std::string feedback_body(std::string_view email, std::string_view message);
