// The tray thread against a notification area of the test's own: an icon that cannot be
// added at first (no taskbar yet, as at log-on), and the toasts raised meanwhile.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "tray.h"
#include "utf.h"
#include "win.h"

namespace {

using namespace std::chrono_literals;

// Polls every 20 ms until pred holds or limit passes, then checks once more, so a condition that
// turns true right at the deadline still counts.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

// Refuses the icon until the taskbar "appears"; records what it was asked to show.
struct FakeNotificationArea {
    std::mutex m;
    bool taskbar = false;
    int add_attempts = 0;
    bool icon = false;
    std::vector<std::string> toasts;  // "title: body"

    // Stands in for the shell's notify call. NIM_ADD succeeds only while taskbar is true and
    // counts every attempt. NIM_MODIFY records a toast only when the icon exists and the info flag
    // is set, cutting title and body at their first null within the arrays. NIM_DELETE removes the
    // icon, and any other message fails.
    bool notify(DWORD message, NOTIFYICONDATAW& data) {
        std::lock_guard lk(m);
        switch (message) {
            case NIM_ADD:
                ++add_attempts;
                icon = taskbar;
                return icon;
            case NIM_MODIFY:
                if (!icon || !(data.uFlags & NIF_INFO)) return false;
                toasts.push_back(utf::narrow(data.szInfoTitle, wcsnlen(data.szInfoTitle, ARRAYSIZE(data.szInfoTitle))) +
                                 ": " + utf::narrow(data.szInfo, wcsnlen(data.szInfo, ARRAYSIZE(data.szInfo))));
                return true;
            case NIM_DELETE: icon = false; return true;
        }
        return false;
    }
    // Runs f under the mutex that notify takes, so the test reads and writes fields without racing
    // the tray thread.
    template <class F>
    auto locked(F f) {
        std::lock_guard lk(m);
        return f();
    }
};

// The tray window of this process.
HWND tray_window() {
    // Walks the top-level windows and stops at the first one that belongs to this process and has
    // the tray class name; gives null when none does.
    struct Search {
        HWND found = nullptr;
    } search;
    EnumWindows(
        [](HWND window, LPARAM p) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t cls[64] = {};
            GetClassNameW(window, cls, 64);
            if (pid != GetCurrentProcessId() || std::wstring(cls) != L"GlideWarpTrayClass") return TRUE;
            reinterpret_cast<Search*>(p)->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct AppearCase {
    const char* what;
    bool taskbar_created;  // the shell announces itself; else only the retry finds it
};

void PrintTo(const AppearCase& c, std::ostream* os) { *os << c.what; }

class TrayIcon : public ::testing::TestWithParam<AppearCase> {
protected:
    // The callback given to the tray thread captures its own copy of this pointer, so the fake
    // stays alive as long as that callback does.
    std::shared_ptr<FakeNotificationArea> area = std::make_shared<FakeNotificationArea>();
    std::thread tray;

    void SetUp() override {
        tray = std::thread(tray_thread, [a = area](DWORD message, NOTIFYICONDATAW& data) { return a->notify(message, data); });
    }
    // Repeats the quit request every 50 ms until the tray thread reports it ended, so a request
    // that does not end the thread is sent again; the join comes only after that.
    void TearDown() override {
        while (!tray_thread_ended()) {
            win::quit_message_loop();
            std::this_thread::sleep_for(50ms);
        }
        tray.join();
    }
};

TEST_P(TrayIcon, AToastRaisedBeforeTheIconExistsIsShownOnceItDoes) {
    // Waits for the first refused add, so the toast below is raised while no icon exists.
    ASSERT_TRUE(eventually([&] { return area->locked([&] { return area->add_attempts; }) >= 1; }));
    show_toast("ERROR: Failed to change profile: no writer");
    // After 300 ms the toast must still be held back and the thread must still be running.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(area->locked([&] { return area->toasts.empty(); }));
    EXPECT_FALSE(tray_thread_ended()) << "the tray thread waits for the taskbar";

    // From now on the next NIM_ADD succeeds.
    area->locked([&] { return area->taskbar = true; });
    // In the TaskbarCreated case the test posts the shell's registered message to the tray window.
    // The retry case posts nothing and depends on the tray thread trying again by itself.
    if (GetParam().taskbar_created) {
        HWND window = tray_window();
        ASSERT_TRUE(window);
        PostMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    }
    // The held toast appears exactly once after the icon is added. A second toast then goes
    // straight through, and both keep their order with the title prefix.
    ASSERT_TRUE(eventually([&] { return area->locked([&] { return area->toasts.size(); }) == 1; }));
    show_toast("[INFO] Update available: 3.5.0");
    ASSERT_TRUE(eventually([&] { return area->locked([&] { return area->toasts.size(); }) == 2; }));
    EXPECT_EQ(area->toasts, (std::vector<std::string>{"GlideWarp: ERROR: Failed to change profile: no writer",
                                                      "GlideWarp: [INFO] Update available: 3.5.0"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayIcon,
                         ::testing::Values(AppearCase{"TaskbarCreated", true}, AppearCase{"retry", false}));

}  // namespace
