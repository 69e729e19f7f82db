// The crash box: its text, and that every kind of fault shows it. A fault in a background task
// ends only that task; the others end the process with a non-zero status once the box is closed.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "crash_box.h"
#include "crash_box_win.h"
#include "daemon_harness.h"
#include "temp_home.h"
#include "utf.h"

using namespace std::chrono_literals;

namespace {

// The message box's window and its text.
struct Box {
    // Stays null when no box of that process was found.
    HWND window = nullptr;
    std::string text;
};

// Called for each child window of the box. It keeps the text of the longest Static child, so a
// shorter static control does not replace the message. At most 2047 wide characters are read.
BOOL CALLBACK collect_static_text(HWND child, LPARAM out) {
    wchar_t cls[32] = {};
    GetClassNameW(child, cls, 31);
    if (_wcsicmp(cls, L"Static") != 0) return TRUE;
    wchar_t buf[2048] = {};
    const int n = GetWindowTextW(child, buf, 2047);
    auto* text = reinterpret_cast<std::string*>(out);
    if (n > static_cast<int>(text->size())) *text = utf::narrow(buf, n);
    return TRUE;
}

struct BoxSearch {
    DWORD pid;
    HWND found = nullptr;
};

// Matches a top-level window by its owning process and its exact title. Returning FALSE stops the
// enumeration at the first match.
BOOL CALLBACK find_box_of(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<BoxSearch*>(param);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 63);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || wcscmp(title, L"Error - glidewarp_gui") != 0) return TRUE;
    search->found = window;
    return FALSE;
}

// The crash box that process `pid` shows; other tests may show boxes of their own meanwhile.
Box wait_for_box(DWORD pid) {
    BoxSearch search{pid};
    // `search` lives outside the lambda, so a match found on any attempt stays recorded.
    harness::eventually([&] {
        EnumWindows(find_box_of, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    Box box;
    box.window = search.found;
    if (box.window) EnumChildWindows(box.window, collect_static_text, reinterpret_cast<LPARAM>(&box.text));
    return box;
}

// PostMessageW returns without waiting, and the box closes as if its OK button had been pressed.
void press_ok(HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); }

TEST(CrashBox, TextNamesTheFaultAndWhereItWasCaught) {
    // The expected text is a fixed header, a blank line, the message, a blank line and then
    // file:line:column. An embedded NUL in the message is shown as backslash-zero.
    EXPECT_EQ(crash_box_text("boom", "src\\frame.cpp", 12, 5),
              "Well, shit! The app crashed. The error was:\n\nboom\n\nsrc\\frame.cpp:12:5");
    EXPECT_EQ(crash_box_text(std::string_view("a\0b", 3), "f", 1, 1),
              "Well, shit! The app crashed. The error was:\n\na\\0b\n\nf:1:1");
    // A null exception, or one that is not a std::exception, gives "unknown".
    EXPECT_EQ(fault_message(nullptr), "unknown");
    EXPECT_EQ(fault_message(std::make_exception_ptr(std::runtime_error("gone"))), "gone");
    EXPECT_EQ(fault_message(std::make_exception_ptr(42)), "unknown");
}

TEST(CrashBox, AFaultInATaskShowsTheBoxAndEndsOnlyThatTask) {
    std::atomic<int> result{-1};
    // The result stays -1 until run_guarded returns. After the fault and the box closing,
    // run_guarded returns false, so the result becomes 0.
    std::thread task([&] { result = run_guarded([] { throw std::runtime_error("the pipe is gone"); }) ? 1 : 0; });
    const Box box = wait_for_box(GetCurrentProcessId());
    if (!box.window) {
        // The thread is detached so that destroying a joinable thread when FAIL returns does not
        // terminate the test program.
        task.detach();
        FAIL() << "no crash box";
    }
    EXPECT_EQ(box.text.rfind("Well, shit! The app crashed. The error was:\n\nthe pipe is gone\n\n", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("crash_box_test.cpp:"), std::string::npos) << box.text;
    EXPECT_EQ(result.load(), -1);  // the task waits for the box
    press_ok(box.window);
    task.join();
    EXPECT_EQ(result.load(), 0);
}

// For each mode, the probe program is started with the mode as its argument. Its box must name the
// expected fault, and once the box is closed the process must exit with a status other than 0 or
// 2.
TEST(CrashBox, FaultsOutsideATaskShowTheBoxThenEndTheProcess) {
    struct Case {
        const char* mode;
        const char* message;
    };
    testing_support::TempHome home;
    for (const Case& c : {Case{"terminate", "escaped a noexcept function"}, Case{"hardware", "exception 0xC0000005 at address 0x"},
                          Case{"fatal", "the icon is broken"}}) {
        const std::filesystem::path exe = GW_CRASH_PROBE_EXE;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring cmd = L"\"" + exe.wstring() + L"\" " + utf::widen(c.mode);
        // CreateProcessW may write into the command-line buffer, so the command is passed as a
        // mutable buffer with the quoted executable path as its first token.
        ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        // Only the process handle is kept, and harness::Process takes ownership of it.
        CloseHandle(pi.hThread);
        harness::Process probe;
        probe.handle.reset(pi.hProcess);
        const Box box = wait_for_box(pi.dwProcessId);
        // A probe that never showed its box is killed so it does not outlive the test.
        if (!box.window) probe.kill();
        ASSERT_NE(box.window, nullptr) << c.mode;
        EXPECT_NE(box.text.find(c.message), std::string::npos) << box.text;
        press_ok(box.window);
        const auto status = probe.wait_exit(20s);
        ASSERT_TRUE(status) << c.mode;
        EXPECT_NE(*status, 0u) << c.mode;
        EXPECT_NE(*status, 2u) << c.mode;  // it did fault
    }
}

}  // namespace
