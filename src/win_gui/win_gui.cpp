// The raw-input thread: a message-only window that, on request, receives raw mouse and
// keyboard input even while another program has the focus, sums the relative horizontal
// mouse counts of all mice per 16 ms timer period and reports right-Ctrl presses.
#include <windows.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdio>

#include "win.h"
#include "win_gui/handle.h"
#include "win_gui/native.h"
#include "win_gui/raw_input_record.h"

// Tags each line with the file, line and function, then flushes so the output shows at once even
// when stdout is piped.
#define GUI_PRINT(format, ...)                                                                         \
    (std::printf("[%s:%d] [%s] " format, "win_gui", __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__), \
     std::fflush(stdout))

// raw_input reads RAWINPUT by fixed offsets; these checks fail the build if the system headers
// disagree.
static_assert(sizeof(RAWINPUTHEADER) == raw_input::kHeaderSize);
static_assert(offsetof(RAWINPUT, header.dwType) == raw_input::kTypeOffset);
static_assert(offsetof(RAWINPUT, header.dwSize) == raw_input::kSizeOffset);
static_assert(offsetof(RAWINPUT, data.mouse.usFlags) == raw_input::kMouseFlagsOffset);
static_assert(offsetof(RAWINPUT, data.mouse.lLastX) == raw_input::kMouseLastXOffset);
static_assert(offsetof(RAWINPUT, data.mouse.lLastY) == raw_input::kMouseLastYOffset);
static_assert(sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE) == raw_input::kMouseRecordSize);
static_assert(offsetof(RAWINPUT, data.keyboard.MakeCode) == raw_input::kKeyMakeCodeOffset);
static_assert(offsetof(RAWINPUT, data.keyboard.Flags) == raw_input::kKeyFlagsOffset);
static_assert(offsetof(RAWINPUT, data.keyboard.VKey) == raw_input::kKeyVkeyOffset);
static_assert(sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD) == raw_input::kKeyboardRecordSize);
static_assert(RIM_TYPEMOUSE == raw_input::kTypeMouse && RIM_TYPEKEYBOARD == raw_input::kTypeKeyboard);
static_assert(RI_KEY_BREAK == raw_input::kKeyBreak && RI_KEY_E0 == raw_input::kKeyE0 &&
              RI_KEY_E1 == raw_input::kKeyE1 && KEYBOARD_OVERRUN_MAKE_CODE == raw_input::kOverrunMakeCode);
static_assert(MAPVK_VSC_TO_VK_EX == raw_input::kMapVscToVkEx && MAPVK_VK_TO_VSC_EX == raw_input::kMapVkToVscEx);
static_assert(VK_RCONTROL == raw_input::kVkRControl);
static_assert((QS_ALLINPUT | QS_ALLPOSTMESSAGE) == 0x1DFF);

namespace {

// Posted by the GUI thread to the raw-input window; wparam carries the wanted on/off state.
constexpr UINT kSetHooksMessage = WM_USER + 1;

// Apart from the two atomics, which the GUI thread reads, the fields are used only by the
// raw-input thread once it runs.
struct RawInputState {
    std::atomic<DWORD> thread_id{0};
    std::atomic<HWND> window{nullptr};  // written once by the raw-input thread
    HINSTANCE instance = nullptr;
    int64_t summed_x = 0;
    bool is_raw_input_hooked = false;
};

RawInputState g_raw;
// The GUI thread's side; not cleared by win_gui_init.
raw_input::HooksRequest g_hooks_request;

// Adapts MapVirtualKeyW to the plain function pointer that handle_record takes.
uint32_t map_key(uint32_t code, uint32_t map_type) { return MapVirtualKeyW(code, map_type); }

// Called for every record, buffered or from WM_INPUT; motion accumulates until the next timer
// tick.
void handle(const raw_input::Record& record) {
    const raw_input::Effect effect = raw_input::handle_record(record, map_key);
    g_raw.summed_x += effect.dx;
    if (effect.right_ctrl_down) emit_right_ctrl_down();
}

// Reads batches until the system has none left: a zero count means empty and the all-ones value
// means error, and both end the loop. Each batch is walked in 8-byte aligned steps, hence the
// buffer's alignment.
void drain_raw_input_buffer() {
    alignas(8) unsigned char buffer[12288];
    for (;;) {
        UINT size = sizeof buffer;
        const UINT count = GetRawInputBuffer(reinterpret_cast<RAWINPUT*>(buffer), &size, sizeof(RAWINPUTHEADER));
        if (count == 0 || count == static_cast<UINT>(-1)) return;
        raw_input::for_each_record(buffer, sizeof buffer, count, handle);
    }
}

// The first call only asks for the size. Records over 1024 bytes are dropped, and a second read
// that returns another size counts as failure.
void on_wm_input(LPARAM lparam) {
    const auto input = reinterpret_cast<HRAWINPUT>(lparam);
    UINT size = 0;
    GetRawInputData(input, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER));
    if (size == 0) return;
    alignas(8) unsigned char buffer[1024];
    if (size > sizeof buffer) return;
    if (GetRawInputData(input, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER)) != size) {
        GUI_PRINT("GetRawInputData size mismatch\n");
        return;
    }
    handle(raw_input::decode(buffer, size));
}

// Registers or removes both mouse and keyboard input in one call. RIDEV_INPUTSINK delivers input
// even while another window has the focus, and RIDEV_REMOVE needs a null target. The flag changes
// only on success, so it always matches the registration.
void set_raw_input_hook(bool value) {
    if (value == g_raw.is_raw_input_hooked) return;
    RAWINPUTDEVICE devices[2] = {};
    devices[0].usUsagePage = 1;
    devices[0].usUsage = 2;  // mouse
    devices[1].usUsagePage = 1;
    devices[1].usUsage = 6;  // keyboard
    for (RAWINPUTDEVICE& device : devices) {
        device.dwFlags = value ? RIDEV_INPUTSINK : RIDEV_REMOVE;
        device.hwndTarget = value ? g_raw.window.load() : nullptr;
    }
    if (!RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE))) {
        GUI_PRINT("RegisterRawInputDevices failed\n");
        return;
    }
    g_raw.is_raw_input_hooked = value;
    GUI_PRINT("is_raw_input_hooked: %d\n", value ? 1 : 0);
}

void on_set_hooks_enabled(bool value) {
    GUI_PRINT("called, value %d\n", value ? 1 : 0);
    set_raw_input_hook(value);
}

LRESULT CALLBACK win_gui_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Reports the summed movement once per 16 ms tick, and nothing for a still period.
        case WM_TIMER:
            if (g_raw.summed_x != 0) {
                emit_raw_mouse_x(g_raw.summed_x);
                g_raw.summed_x = 0;
            }
            break;
        case kSetHooksMessage:
            on_set_hooks_enabled(wparam != 0);
            break;
        case WM_INPUT:
            on_wm_input(lparam);
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// Dispatches every queued message in the range without waiting. Two ranges are needed to leave out
// the single WM_INPUT value.
void pump(UINT first, UINT last) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, first, last, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Creates the message-only window and the 16 ms timer, then loops: each wake first drains buffered
// raw input, then dispatches all other messages.
DWORD WINAPI win_gui_thread(void*) {
    GUI_PRINT("spawned\n");
    g_raw.instance = GetModuleHandleA(nullptr);

    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = win_gui_wnd_proc;
    window_class.hInstance = g_raw.instance;
    window_class.lpszClassName = "GlideWarpGuiClass";
    RegisterClassExA(&window_class);

    HWND window = CreateWindowExA(0, "GlideWarpGuiClass", "GlideWarpGuiClassWindow", 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                  100, 100, HWND_MESSAGE, nullptr, g_raw.instance, nullptr);
    if (!window) {
        GUI_PRINT("CreateWindowExA failed\n");
        return 1;
    }
    // Published only after creation, so the GUI thread posts requests only to a window that
    // exists.
    g_raw.window = window;
    SetTimer(window, 1, 16, nullptr);

    GUI_PRINT("start message loop\n");
    for (;;) {
        // MWMO_INPUTAVAILABLE returns at once if input is already queued, so input that arrived
        // before the wait is not left waiting.
        const DWORD woke =
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT | QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
        // With no handles, WAIT_OBJECT_0 is the only result that means messages arrived. Anything
        // else drops the registration and ends the thread.
        if (woke != WAIT_OBJECT_0) {
            GUI_PRINT("ERR: unexpected return value for MsgWaitForMultipleObjectsEx\n");
            GUI_PRINT("exiting\n");
            on_set_hooks_enabled(false);
            return 0;
        }
        drain_raw_input_buffer();
        // WM_INPUT is left to the buffered read.
        pump(0, WM_INPUT - 1);
        pump(WM_INPUT + 1, UINT_MAX);
    }
}

}  // namespace

extern "C" {

// Resets the shared state before the new thread can see it, then starts the raw-input thread and
// records its id.
void win_gui_init() {
    g_raw.thread_id = 0;
    g_raw.window = nullptr;
    g_raw.instance = nullptr;
    g_raw.summed_x = 0;
    g_raw.is_raw_input_hooked = false;
    DWORD thread_id = 0;
    kernel_handle thread(CreateThread(nullptr, 0, win_gui_thread, nullptr, 0, &thread_id));
    g_raw.thread_id = thread_id;
    GUI_PRINT("thread_id %lu\n", thread_id);
}

// Runs on the GUI thread. A request made before the window exists is not remembered, so the same
// value asked for later is posted then. A failed post is logged with the error read right after
// it.
void win_gui_set_hooks_enabled(bool enabled) {
    HWND window = g_raw.window.load();
    bool post_failed = false;
    DWORD error = 0;
    raw_input::request_hooks(g_hooks_request, enabled, window != nullptr, [&](bool value) {
        if (PostMessageW(window, kSetHooksMessage, value ? 1 : 0, 0)) return true;
        post_failed = true;
        error = GetLastError();
        return false;
    });
    if (post_failed) GUI_PRINT("ERR: PostMessageW error, code %lu\n", error);
}

}  // extern "C"
