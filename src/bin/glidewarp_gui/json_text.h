#pragma once
// JSON documents as text, in the one form that every rewrite of a RawAccel settings file
// takes, so that writing the same document twice gives the same bytes: members in ascending
// byte order of their keys, strings escaped only where JSON requires it, doubles in their
// shortest form. Both writers walk the document without recursion, whatever its depth.
#include <nlohmann/json.hpp>
#include <string>

// Two spaces per level, one member or element per line, no final line break.
std::string pretty_json(const nlohmann::json& doc);

// No spaces and no line breaks.
std::string compact_json(const nlohmann::json& doc);

// The shortest text that reads back as the same double: plain with at least one digit after
// the point when 1e-5 <= |x| < 1e16 (1250.0, 0.00001), otherwise scientific (1e16, 1.5e-7);
// "null" for infinities and NaN, which JSON cannot hold.
std::string json_double(double value);
