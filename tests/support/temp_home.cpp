/*
 * Gives each test a random scratch folder under the system temp directory. Outside Windows that
 * folder becomes $HOME for the object's lifetime. The glidewarp folder under roaming app data is
 * removed both at construction and at destruction, so one test's files never reach the next.
 */
#include "temp_home.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "os.h"
#include "utf.h"

namespace testing_support {

std::filesystem::path make_temp_dir() {
    std::random_device rd;
    // Two random draws joined make name clashes between parallel tests unlikely.
    auto dir = std::filesystem::temp_directory_path() / ("gwtest-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

TempHome::TempHome() : scratch_(make_temp_dir()) {
#ifndef _WIN32
    if (const char* h = std::getenv("HOME")) {
        had_home_ = true;
        old_home_ = h;
    }
    setenv("HOME", scratch_.c_str(), 1);
#endif
    std::error_code ec;
    // The error_code overload keeps a missing folder from throwing.
    std::filesystem::remove_all(roaming() / "glidewarp", ec);
}

TempHome::~TempHome() {
    std::error_code ec;
    // This runs while HOME still names the scratch folder, before the old value is restored.
    std::filesystem::remove_all(roaming() / "glidewarp", ec);
#ifndef _WIN32
    if (had_home_) setenv("HOME", old_home_.c_str(), 1);
#endif
    std::filesystem::remove_all(scratch_, ec);
}

std::filesystem::path TempHome::roaming() const {
    return os::to_path(utf::from_utf16(*os::known_folder(os::KnownFolder::RoamingAppData)));
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened yields an empty string.
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace testing_support
