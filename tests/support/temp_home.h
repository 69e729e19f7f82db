#pragma once
// Gives a test its own per-user folders: natively a fresh $HOME, under Wine the prefix's
// real folders with any earlier test's glidewarp folder removed first.
#include <filesystem>

namespace testing_support {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // %APPDATA% (the roaming application-data folder) as the program sees it.
    std::filesystem::path roaming() const;
    // A scratch folder for the test's own files.
    const std::filesystem::path& scratch() const { return scratch_; }

private:
    std::filesystem::path scratch_;
    std::filesystem::path old_home_;
    bool had_home_ = false;
};

std::filesystem::path make_temp_dir();
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);

}  // namespace testing_support
