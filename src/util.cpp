#include "util.h"

#include "debug_form.h"
#include "os.h"

namespace util {

Field field(std::string name, std::string_view text) { return {std::move(name), debug_quote(text)}; }
Field field(std::string name, const char* text) { return field(std::move(name), std::string_view(text)); }
Field field(std::string name, int64_t value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, uint64_t value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, int value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, unsigned value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, bool value) { return {std::move(name), value ? "true" : "false"}; }
Field field_raw(std::string name, std::string debug_form) { return {std::move(name), std::move(debug_form)}; }

// TODO(logging): the writer thread and the file sink.
void log(Level, std::string_view, std::string_view, std::initializer_list<Field>) {}

std::optional<std::filesystem::path> exe_dir() {
    auto exe = os::exe_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

bool rawaccel_driver_installed() {
    auto root = os::env("systemroot");
    if (!root) return false;
    auto exists = os::exists(os::to_path(*root) / "system32" / "drivers" / "rawaccel.sys");
    return exists && *exists;
}

}  // namespace util
