#pragma once
// RawAccel settings files: the sensitivity is "Output DPI" of the first element of "profiles"
// divided by 1000. Everything else in the file is kept as JSON values and written back whole.
//
// Every error report's outermost message is what the profile editor shows: "Error opening
// file", "Error reading file", "Error parsing file" or "value not found in json", with the
// cause behind it.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "error.h"

Result<double> read_sensitivity(const std::string& path);

// Stores sensitivity × 1000 as the double "Output DPI" of the first profile, adding the member
// when it is missing, and replaces the file with the whole document in its rewritten form.
// A file that cannot be read, lacks the first profile or holds an "Output DPI" that is not a
// number, and a product that is not finite, leave the file as it was. The file is replaced in one step: a failed write (a full disk, a
// crash) leaves the old content whole, and reports the system's error text alone.
Status write_sensitivity(const std::string& path, double sensitivity);

// ---- The same steps on bytes and documents, without the file

// "Error reading file" for bytes that are not UTF-8; "Error parsing file" for anything but
// one JSON value with only white space around it, for a byte-order mark, and for nesting
// deeper than a settings file ever goes.
Result<nlohmann::json> parse_settings(std::string_view bytes);

Result<double> sensitivity_of(const nlohmann::json& doc);

// Sets "Output DPI" of the first profile (present as a number, or missing); the document is
// unchanged when this fails.
Status set_sensitivity(nlohmann::json& doc, double sensitivity);
