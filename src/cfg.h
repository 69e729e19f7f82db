#pragma once
// The configuration both programs share: the records, their defaults and debug forms,
// where a profile's RawAccel settings file lies and its fingerprint, and the YAML file
// "default-config.yml" in the per-user folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace cfg {

enum class ProfileTriggerKind : uint8_t { WindowTitle = 0, BinaryPath = 1, BinaryName = 2 };
enum class RunningKind : uint8_t { Running = 0, ActiveWindow = 1 };

struct ProfileTrigger {
    ProfileTriggerKind kind = ProfileTriggerKind::WindowTitle;
    std::string value;
    bool operator==(const ProfileTrigger&) const = default;
};

struct Profile {
    std::string id;
    std::string name;
    std::string file;  // a file name resolved against rawaccel_dir, or an absolute path
    std::vector<ProfileTrigger> triggers;
    bool operator==(const Profile&) const = default;
};

struct Config {
    uint64_t version = 1;
    bool disable_when_glidewarp_gui_is = false;
    RunningKind disable_when_glidewarp_gui_is_kind = RunningKind::ActiveWindow;
    std::string rawaccel_dir;
    std::vector<Profile> profiles;
    std::string default_profile_file = "settings.json";
    bool start_minimized = false;
    int64_t turn_baseline = 0;
    bool experimental = false;
    bool sens_matcher_crosshair = false;
    bool operator==(const Config&) const = default;
};

inline constexpr std::array<RunningKind, 2> all_running_kinds{RunningKind::Running, RunningKind::ActiveWindow};
inline constexpr std::array<ProfileTriggerKind, 3> all_trigger_kinds{
    ProfileTriggerKind::WindowTitle, ProfileTriggerKind::BinaryPath, ProfileTriggerKind::BinaryName};

const char* name_of(ProfileTriggerKind kind);
const char* name_of(RunningKind kind);

// Debug forms, as the daemon writes profiles into its log:
// Profile { id: "Default", name: "Default", file: "settings.json", triggers: [] }
std::string debug_form(const ProfileTrigger& trigger);
std::string debug_form(const Profile& profile);

// The defaults; rawaccel_dir is the current directory joined with "RawAccel".
Config default_config();

// The built-in profile "Default" (file "settings.json", no triggers). Never stored in `profiles`.
std::shared_ptr<const Profile> default_profile();

// The profile's settings file: its `file` joined to `rawaccel_dir` by the Windows path rules.
std::string profile_file_path(const Config& config, const Profile& profile);

// SHA-256 of the settings file's bytes as 64 lower-case hex digits. A file that cannot be read,
// or is not valid UTF-8, counts as empty (and logs a DEBUG event).
std::string profile_fingerprint(const Profile& profile, std::string_view rawaccel_dir);

// The YAML text of a configuration, and its reading. Errors carry the YAML reader's or
// writer's message; these are the innermost causes of the file errors below.
Result<std::string> to_yaml(const Config& config);
Result<Config> from_yaml(std::string_view text);

// %APPDATA%\glidewarp\config, and the file default-config.yml in it.
std::filesystem::path config_dir();
std::filesystem::path config_file_path();

// Reads the file, or creates it with the defaults when it (or its folder) is missing.
Result<Config> load_or_create();
Status save(const Config& config);

}  // namespace cfg
