// The Win32 utilities beside the watcher: the message loop and its quit, the monitor at a
// point, and the elevated start with its bounded wait.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tools/stdout_capture.h"
#include "win.h"

using namespace std::chrono_literals;

namespace {

// PeekMessageW checks this thread's queue: a quit sent while no loop runs must not leave a WM_QUIT
// here, and it must not end a loop started later.
TEST(MessageLoop, QuitBeforeAnyLoopDoesNothingAndQuitEndsARunningLoop) {
    win::quit_message_loop();  // no loop yet: nothing is posted anywhere
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

    auto loop = std::async(std::launch::async, [] { return win::run_message_loop(); });
    // The loop still running after 300ms shows that the early quit was not kept for it.
    EXPECT_EQ(loop.wait_for(300ms), std::future_status::timeout) << "the earlier quit reached the loop";

    // The loop thread records itself before its queue exists; a quit in between is lost, so repeat.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Sends a quit every 50ms until the loop returns or 20s pass.
    while (loop.wait_for(50ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
        win::quit_message_loop();
    ASSERT_EQ(loop.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(loop.get());
}

// Assumes the primary monitor sits at the origin with the SM_CXSCREEN by SM_CYSCREEN size. The
// rectangle's right and bottom edges are exclusive, which is why (width, 0) lies outside when only
// one monitor is attached. Points on no monitor give an all-zero Rect.
TEST(MonitorRect, OriginGivesTheScreenAndPointsOutsideGiveZeros) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(width, 0);
    EXPECT_EQ(win::monitor_rect_at(0, 0), (win::Rect{0, 0, width, height}));
    EXPECT_EQ(win::monitor_rect_at(width - 1, height - 1), (win::Rect{0, 0, width, height}));
    EXPECT_EQ(win::monitor_rect_at(100000, 100000), win::Rect{});
    EXPECT_EQ(win::monitor_rect_at(-100000, 0), win::Rect{});
    if (GetSystemMetrics(SM_CMONITORS) == 1) {
        EXPECT_EQ(win::monitor_rect_at(width, 0), win::Rect{});
        EXPECT_EQ(win::monitor_rect_at(0, height), win::Rect{});
    }
}

// n counts the characters written without the terminator and is 0 on failure, which yields "".
// Each wide unit is narrowed by casting.
std::string system_folder() {
    wchar_t path[MAX_PATH];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    std::string out;
    for (UINT i = 0; i < n; ++i) out += static_cast<char>(path[i]);  // ASCII on test machines
    return out;
}

// The shell reports a missing program in a message box of this process; this closes every
// visible top-level window of the process until stopped.
class BoxDismisser {
public:
    // thread_ is declared last, so stop_ and dismissed_ are already initialized when the thread
    // starts running.
    BoxDismisser() : thread_([this] { run(); }) {}
    // The thread sees stop_ within one 50ms sleep, so the join returns promptly.
    ~BoxDismisser() {
        stop_ = true;
        thread_.join();
    }
    int dismissed() const { return dismissed_; }

private:
    // EnumWindows callback; context points at the pass's counter. It posts an OK command and then
    // a close, which covers both kinds of window. Returning TRUE keeps the enumeration going.
    static BOOL CALLBACK close_ours(HWND window, LPARAM context) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == GetCurrentProcessId() && IsWindowVisible(window)) {
            PostMessageW(window, WM_COMMAND, IDOK, 0);
            PostMessageW(window, WM_CLOSE, 0, 0);
            ++*reinterpret_cast<int*>(context);
        }
        return TRUE;
    }
    // dismissed_ counts passes that found at least one window, not individual windows.
    void run() {
        while (!stop_) {
            int found = 0;
            EnumWindows(close_ours, reinterpret_cast<LPARAM>(&found));
            if (found) ++dismissed_;
            std::this_thread::sleep_for(50ms);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> dismissed_{0};
    std::thread thread_;
};

// The dismisser exists before the call so that a message box cannot hold it open. The 30s bound
// shows the call does not wait on a program that never started. Both logged lines end with a space
// before the line break.
TEST(ShellExecuteAsAdmin, MissingProgramGivesFalseWithoutWaitingForIt) {
    BoxDismisser dismisser;
    StdoutCapture capture;
    const auto start = std::chrono::steady_clock::now();
    const bool started = win::shell_execute_as_admin("C:\\no such folder\\missing.exe", "C:\\");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    capture.restore();
    EXPECT_FALSE(started);
    EXPECT_LT(elapsed, 30s);
    EXPECT_EQ(capture.text(),
              "[c] win_shell_execute_as_admin: cmd C:\\no such folder\\missing.exe \n"
              "[c] win_shell_execute_as_admin: working_directory C:\\ \n");
}

// hostname.exe ends by itself quickly. The final logged line, "rc 0", has no line end, so it is
// checked as the exact suffix of the output.
TEST(ShellExecuteAsAdmin, ProgramThatEndsGivesTrue) {
    const std::string folder = system_folder();
    StdoutCapture capture;
    const bool started = win::shell_execute_as_admin(folder + "\\hostname.exe", folder);
    capture.restore();
    EXPECT_TRUE(started);
    const std::string text = capture.text();
    EXPECT_NE(text.find("[c] win_shell_execute_as_admin: cmd " + folder + "\\hostname.exe \n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[c] win_shell_execute_as_admin: working_directory " + folder + " \n"), std::string::npos)
        << text;
    const std::string last = "[c] win_shell_execute_as_admin: rc 0";  // no line end
    ASSERT_GE(text.size(), last.size()) << text;
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
}

// The lengths 24 and 4 include the embedded NUL (22 path characters, the NUL and "x"; "C:\" and
// the NUL). Both calls must be rejected before anything is logged.
TEST(ShellExecuteAsAdmin, TextWithNulGivesFalseAndStartsNothing) {
    StdoutCapture capture;
    const bool in_file = win::shell_execute_as_admin(std::string("C:\\windows\\notepad.exe\0x", 24), "C:\\");
    const bool in_folder = win::shell_execute_as_admin("C:\\windows\\notepad.exe", std::string("C:\\\0", 4));
    capture.restore();
    EXPECT_FALSE(in_file);
    EXPECT_FALSE(in_folder);
    EXPECT_EQ(capture.text(), "");  // the native function was never called
}

}  // namespace
