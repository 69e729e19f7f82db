#pragma once
// Sends the process's standard output (the C runtime's descriptor 1, which printf and
// std::cout share) to a temporary file for a while, so a test can read what the native
// layer printed. Carriage returns are dropped from the text.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

class StdoutCapture {
public:
    StdoutCapture() {
        wchar_t dir[MAX_PATH], file[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        GetTempFileNameW(dir, L"gwo", 0, file);
        path_ = file;
        std::fflush(stdout);
        const int fd = _wopen(file, _O_WRONLY | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        saved_ = _dup(1);
        _dup2(fd, 1);
        _close(fd);
    }
    ~StdoutCapture() {
        restore();
        DeleteFileW(path_.c_str());
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text() {
        std::fflush(stdout);
        std::ifstream in(path_.c_str(), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string out;
        for (char c : all)
            if (c != '\r') out += c;
        return out;
    }

    // Waits until the text holds `needle`; false after `timeout`.
    bool wait_for(const std::string& needle, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (text().find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Standard output goes back where it went before; the text stays readable.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        saved_ = -1;
    }

private:
    std::wstring path_;
    int saved_ = -1;
};
