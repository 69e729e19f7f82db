// The yardstick for the daemon's idle CPU time: a Win32 program that owns one hidden window
// and waits in its message loop, doing nothing.
#include <windows.h>

int main() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"GlideWarpBenchIdle";
    RegisterClassW(&wc);
    CreateWindowExW(0, wc.lpszClassName, L"idle", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
