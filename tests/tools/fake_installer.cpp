// Stands in for RawAccel's installer.exe: what it does is written in "installer-mode.txt"
// beside it. "succeed" puts the driver file in place and ends with 0; "fail" ends with 1603
// and installs nothing.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

int main() {
    wchar_t exe[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    std::wstring folder(exe);
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);
    std::string mode;
    std::ifstream(std::filesystem::path(folder + L"installer-mode.txt")) >> mode;
    if (mode != "succeed") return 1603;
    wchar_t root[MAX_PATH] = {};
    GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    std::ofstream(std::filesystem::path(std::wstring(root) + L"\\system32\\drivers\\rawaccel.sys")).flush();
    return 0;
}
