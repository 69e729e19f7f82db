/*
 * Finds, loads, creates and saves the shared configuration file, and works out per-profile facts:
 * debug forms, settings-file paths and SHA-256 fingerprints. Both load_or_create and save resolve
 * the file through config_file_path, which calls fatal when a known folder cannot be read or its
 * path does not survive a round trip between UTF-16 and UTF-8. When the file is missing, it is
 * first written with the defaults and then those defaults are returned. Other read failures,
 * invalid UTF-8 and bad YAML become Errors whose kind wraps a cause, with the file path added as
 * context.
 */
#include "cfg.h"

#include "debug_form.h"
#include "os.h"
#include "sha256.h"
#include "utf.h"
#include "util.h"
#include "winpath.h"

namespace cfg {

// These names are the variant spellings that from_yaml accepts and to_yaml writes; "?" appears
// only for a value outside the enum.
const char* name_of(ProfileTriggerKind kind) {
    switch (kind) {
        case ProfileTriggerKind::WindowTitle: return "WindowTitle";
        case ProfileTriggerKind::BinaryPath: return "BinaryPath";
        case ProfileTriggerKind::BinaryName: return "BinaryName";
    }
    return "?";
}

const char* name_of(RunningKind kind) {
    // Any value other than Running gives "ActiveWindow".
    return kind == RunningKind::Running ? "Running" : "ActiveWindow";
}

std::string debug_form(const ProfileTrigger& trigger) {
    return std::string("ProfileTrigger { kind: ") + name_of(trigger.kind) + ", value: " + debug_quote(trigger.value) +
           " }";
}

std::string debug_form(const Profile& profile) {
    std::string triggers = "[";
    for (size_t i = 0; i < profile.triggers.size(); ++i) {
        if (i) triggers += ", ";
        triggers += debug_form(profile.triggers[i]);
    }
    triggers += "]";
    return "Profile { id: " + debug_quote(profile.id) + ", name: " + debug_quote(profile.name) +
           ", file: " + debug_quote(profile.file) + ", triggers: " + triggers + " }";
}

Config default_config() {
    Config c;
    c.rawaccel_dir = winpath::join(os::current_dir().value_or("."), "RawAccel");
    return c;
}

std::shared_ptr<const Profile> default_profile() {
    // The profile is built on the first call, and every later call returns that same shared
    // object.
    static const auto profile =
        std::make_shared<const Profile>(Profile{"Default", "Default", "settings.json", {}});
    return profile;
}

std::string profile_file_path(const Config& config, const Profile& profile) {
    return winpath::join(config.rawaccel_dir, profile.file);
}

namespace {

// The digest of a settings file, read in blocks so that its size costs no memory.
Result<std::string> settings_file_digest(const std::string& path) {
    auto file = os::InputFile::open(os::to_path(path));
    if (!file) return fail(file.error().text);
    Sha256 hash;
    utf::Utf8Check utf8;
    // The hash and the UTF-8 check both see each block in a single pass, so the file is read only
    // once.
    auto read = os::read_blocks(*file, [&](std::string_view block) {
        hash.update(block);
        return utf8.feed(block);
    });
    if (!read) return fail(read.error().text);
    // The check runs after the last block, so a multi-byte sequence that the file cuts short is
    // still caught.
    if (!utf8.valid()) return fail("stream did not contain valid UTF-8");
    return hex_digest(hash.finish());
}

}  // namespace

std::string profile_fingerprint(const Profile& profile, std::string_view rawaccel_dir) {
    auto digest = settings_file_digest(winpath::join(rawaccel_dir, profile.file));
    if (digest) return *digest;
    util::debug("glidewarp::cfg", "failed to read profile file",
                {util::field_raw("err", digest.error().message()), util::field("file", profile.file)});
    // The result is still 64 hex digits, and a file that later becomes readable changes the
    // fingerprint.
    return sha256_hex("");
}

// ---- the file ----

namespace {

std::filesystem::path checked_folder(os::KnownFolder which) {
    auto units = os::known_folder(which);
    if (!units) fatal("could not determine home directory path");
    std::string text = utf::from_utf16(*units);
    // Converting to UTF-8 and back must give the same units; a path that the conversion would
    // alter is fatal rather than silently changed.
    if (utf::to_utf16(text) != *units) fatal(debug_quote(text) + " is not valid Unicode");
    return os::to_path(text);
}

// Two layers: the kind of failure, wrapping the lower-level cause text.
Error config_error(std::string kind, std::string cause) { return Error{{std::move(kind), std::move(cause)}}; }

Status store(const Config& config, const std::filesystem::path& file) {
    if (auto r = os::create_dirs(file.parent_path()); !r)
        return fail(config_error("Failed to create directory", r.error().text));
    auto text = to_yaml(config);
    if (!text) return fail(config_error("Failed to serialize configuration data into YAML", text.error().display_chain()));
    // Replaced in one step: an interrupted save leaves the previous file whole.
    if (auto r = os::write_file_atomically(file, *text); !r) {
        // The opening flag of the write error picks which of the two messages is used.
        return fail(config_error(r.error().opening ? "Failed to open configuration file" : "Failed to write configuration file",
                                 r.error().io.text));
    }
    return {};
}

// Far beyond any real configuration; reading a larger file would only cost memory and time.
constexpr size_t kMaxFileSize = 8 * 1024 * 1024;

Error read_error(const os::ReadFileError& e) {
    switch (e.stage) {
        case os::ReadFileError::Stage::Open: return config_error("Failed to load configuration file", e.io.text);
        case os::ReadFileError::Stage::Read: return config_error("Failed to read configuration file", e.io.text);
        case os::ReadFileError::Stage::TooLarge: break;
    }
    // Reached for TooLarge, and for any stage value outside the enum.
    return config_error("Failed to read configuration file", "the file is larger than 8 MiB");
}

Result<Config> load_from(const std::filesystem::path& file) {
    using Stage = os::ReadFileError::Stage;
    auto bytes = os::read_file(file, kMaxFileSize);
    // Only a file that is absent when opened counts as a first run; a failed read or an oversized
    // file stays an error.
    if (!bytes && bytes.error().stage == Stage::Open && bytes.error().io.not_found) {
        if (auto r = os::create_dirs(file.parent_path()); !r)
            return fail(config_error("Failed to create directory", r.error().text));
        Config defaults = default_config();
        if (auto r = store(defaults, file); !r) return fail(r.error());
        return defaults;
    }
    if (!bytes) return fail(read_error(bytes.error()));
    // This runs before parsing, so the message names the encoding instead of a YAML reader
    // problem.
    if (!utf::is_valid_utf8(*bytes)) return fail(config_error("Failed to read configuration file", "stream did not contain valid UTF-8"));
    auto config = from_yaml(*bytes);
    if (!config) return fail(config_error("Bad YAML data", config.error().display_chain()));
    return config;
}

}  // namespace

// This goes through config_file_path, so it makes the same folder checks and can call fatal in the
// same cases.
std::filesystem::path config_dir() { return config_file_path().parent_path(); }

std::filesystem::path config_file_path() {
    // Both folders must be readable, though only the roaming one is used.
    checked_folder(os::KnownFolder::LocalAppData);
    return checked_folder(os::KnownFolder::RoamingAppData) / "glidewarp" / "config" / "default-config.yml";
}

Result<Config> load_or_create() {
    auto r = load_from(config_file_path());
    // The path is worked out again for the context text, with the same checks as in the load.
    if (!r) return fail(std::move(r.error()).context("failed to load config file: " + os::path_text(config_file_path())));
    return r;
}

Status save(const Config& config) {
    auto r = store(config, config_file_path());
    if (!r) return fail(std::move(r.error()).context("failed to save config file: " + os::path_text(config_file_path())));
    return {};
}

}  // namespace cfg
