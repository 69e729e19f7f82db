// The raw-input thread, started for real: its lines, the registration it switches on
// request, the movement it reports, and the system's key map under the record rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_window_client.h"
#include "tools/stdout_capture.h"
#include "win.h"
#include "raw_input_records.h"
#include "win_gui/raw_input_record.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 20s;

struct Line {
    std::string function;
    std::string text;
};

// Lines of the form "[win_gui:<line>] [<function>] <text>".
std::vector<Line> parse(const std::string& output) {
    static const std::regex form(R"(^\[win_gui:\d+\] \[(\w+)\] (.*)$)");
    std::vector<Line> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, form))
            lines.push_back({m[1], m[2]});
        else
            lines.push_back({"?", line});
    }
    return lines;
}

std::vector<RAWINPUTDEVICE> registered_devices() {
    UINT count = 0;
    GetRegisteredRawInputDevices(nullptr, &count, sizeof(RAWINPUTDEVICE));
    std::vector<RAWINPUTDEVICE> devices(count);
    if (count) GetRegisteredRawInputDevices(devices.data(), &count, sizeof(RAWINPUTDEVICE));
    devices.resize(count);
    return devices;
}

// The raw-input thread is started once per process, with a request made before its window
// exists (it must be dropped); what it printed while starting is kept for the tests.
std::string g_start_output;

class RawInputEnvironment : public testing::Environment {
public:
    void SetUp() override {
        StdoutCapture capture;
        win::set_hooks_enabled(true);
        win::start_raw_input();
        capture.wait_for("start message loop\n", kPatience);
        capture.restore();
        g_start_output = capture.text();
    }
};

const auto* const g_environment = testing::AddGlobalTestEnvironment(new RawInputEnvironment);

TEST(RawInputThread, StartsWithItsLines) {
    const std::vector<Line> lines = parse(g_start_output);
    ASSERT_EQ(lines.size(), 3u) << g_start_output;
    // The new thread's first line may come before or after the starter's.
    const bool starter_first = lines[0].function == "win_gui_init";
    const Line& init = lines[starter_first ? 0 : 1];
    const Line& spawned = lines[starter_first ? 1 : 0];
    EXPECT_EQ(init.function, "win_gui_init");
    EXPECT_TRUE(std::regex_match(init.text, std::regex(R"(thread_id [1-9]\d*)"))) << init.text;
    EXPECT_EQ(spawned.function, "win_gui_thread");
    EXPECT_EQ(spawned.text, "spawned");
    EXPECT_EQ(lines[2].function, "win_gui_thread");
    EXPECT_EQ(lines[2].text, "start message loop");
}

TEST(RawInputThread, SwitchesRegistrationOncePerChangeInRequestOrder) {
    StdoutCapture capture;
    for (int frame = 0; frame < 100; ++frame) win::set_hooks_enabled(true);
    ASSERT_TRUE(capture.wait_for("is_raw_input_hooked: 1\n", kPatience)) << capture.text();
    const auto devices = registered_devices();
    ASSERT_EQ(devices.size(), 2u);
    for (const RAWINPUTDEVICE& d : devices) {
        EXPECT_EQ(d.usUsagePage, 1);
        EXPECT_TRUE(d.usUsage == 2 || d.usUsage == 6) << d.usUsage;
        EXPECT_EQ(d.dwFlags & RIDEV_INPUTSINK, static_cast<DWORD>(RIDEV_INPUTSINK));
        EXPECT_NE(d.hwndTarget, nullptr);
    }

    win::set_hooks_enabled(true);
    win::set_hooks_enabled(false);
    ASSERT_TRUE(capture.wait_for("is_raw_input_hooked: 0\n", kPatience)) << capture.text();
    EXPECT_TRUE(registered_devices().empty());
    capture.restore();

    const std::vector<Line> lines = parse(capture.text());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"on_set_hooks_enabled", "called, value 1"},
        {"set_raw_input_hook", "is_raw_input_hooked: 1"},
        {"on_set_hooks_enabled", "called, value 0"},
        {"set_raw_input_hook", "is_raw_input_hooked: 0"},
    };
    ASSERT_EQ(lines.size(), expected.size()) << capture.text();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].function, expected[i].first) << i;
        EXPECT_EQ(lines[i].text, expected[i].second) << i;
    }
}

bool wait_until_registered(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (registered_devices().size() != count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

INPUT mouse_move(LONG dx, LONG dy) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = MOUSEEVENTF_MOVE;
    return in;
}

TEST(RawInputThread, SumsHorizontalMovementIntoMouseDeltaX) {
    // Input reaches the window while another program is in front. (Wine drops raw input
    // altogether while no window is in front.)
    TestWindowProgram other;
    ASSERT_TRUE(other.ready()) << other.failure();
    ASSERT_EQ(other.command("open front In front"), "ok open front");

    chan::Receiver<win::RawInputEvent> rx = win::raw_input_receiver();
    // Away from the screen's edges, where the pointer would stop.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    win::set_hooks_enabled(true);
    ASSERT_TRUE(wait_until_registered(2));

    // Steps of at most 6 counts on both axes, below the pointer-speed threshold that Wine
    // applies to injected movement before it reports it as raw input.
    INPUT moves[] = {mouse_move(5, 0), mouse_move(0, 25), mouse_move(-3, 2), mouse_move(6, 0), mouse_move(4, -6)};
    ASSERT_EQ(SendInput(5, moves, sizeof(INPUT)), 5u);
    int64_t sum = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (sum < 12 && std::chrono::steady_clock::now() < deadline) {
        auto poll = rx.recv_for(100ms);
        if (!poll.ready()) continue;
        const auto* delta = std::get_if<win::MouseDeltaX>(&*poll.item);
        ASSERT_NE(delta, nullptr);
        EXPECT_NE(delta->sum, 0) << "an empty period is not reported";
        sum += delta->sum;
    }
    EXPECT_EQ(sum, 12);

    // Only vertical movement: nothing to report.
    INPUT vertical[] = {mouse_move(0, 40)};
    ASSERT_EQ(SendInput(1, vertical, sizeof(INPUT)), 1u);
    EXPECT_FALSE(rx.recv_for(300ms).ready());

    win::set_hooks_enabled(false);
    EXPECT_TRUE(wait_until_registered(0));
}

uint32_t system_map(uint32_t code, uint32_t map_type) { return MapVirtualKeyW(code, map_type); }


TEST(RawInputKeyMap, SystemMapTellsTheRightCtrlKeyFromTheLeft) {
    using raw_input::handle_record;
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (wine && MapVirtualKeyW(0xE01D, MAPVK_VSC_TO_VK_EX) != VK_RCONTROL)
        GTEST_SKIP() << "this Wine maps scan codes without their E0 prefix";
    EXPECT_TRUE(handle_record(key_record(0x1D, RI_KEY_E0, VK_CONTROL), system_map).right_ctrl_down);
    EXPECT_FALSE(handle_record(key_record(0x1D, 0, VK_CONTROL), system_map).right_ctrl_down);
    EXPECT_FALSE(handle_record(key_record(0x1D, RI_KEY_E0 | RI_KEY_BREAK, VK_CONTROL), system_map).right_ctrl_down);
    EXPECT_TRUE(handle_record(key_record(0, 0, VK_RCONTROL), system_map).right_ctrl_down);
    EXPECT_FALSE(handle_record(key_record(0, 0, VK_LCONTROL), system_map).right_ctrl_down);
}

}  // namespace
