#pragma once
// Drives tests/tools/test_window.exe from a test: starts it with its standard input and
// output on pipes, sends command lines and waits for its answers (see test_window.cpp for
// the commands).
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "channel.h"
#include "win_gui/handle.h"

class TestWindowProgram {
public:
    // Starts the program that sits beside the running test executable.
    TestWindowProgram();
    // Starts a copy of it elsewhere (a copy named like another program, say).
    explicit TestWindowProgram(const std::filesystem::path& program);
    ~TestWindowProgram();
    TestWindowProgram(const TestWindowProgram&) = delete;
    TestWindowProgram& operator=(const TestWindowProgram&) = delete;

    // Set once the program answered "ok ready ..."; otherwise why it did not.
    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    uint32_t pid() const { return pid_; }
    const std::string& path() const { return path_; }  // its long path, as it reports it

    // Sends one line and gives the answer line, or "timeout" when none came in time.
    std::string command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    std::string next_line(std::chrono::milliseconds timeout);

    kernel_handle process_;
    kernel_handle stdin_write_;
    chan::Receiver<std::string> lines_;
    std::thread reader_;
    bool ready_ = false;
    std::string failure_;
    uint32_t pid_ = 0;
    std::string path_;
};
