/*
 * One window procedure for every GUI window. It finds the window's WindowState through
 * GWLP_USERDATA, stored at WM_NCCREATE from the create parameters. It lets ImGui's Win32 back end
 * see each message in that window's context first. It then turns input, timers, paints and repaint
 * requests into wanted frames on the shared LoopState. Close requests and DPI changes are only
 * recorded here; the next frame acts on them. set_gl_pixel_format gives each window the format
 * that the shared OpenGL context needs.
 */
#include "window_state_win.h"

#include <imgui.h>
#include <imgui_impl_win32.h>

#include "win_gui/win_error.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

namespace {

// After input ImGui needs a frame or two more to settle (hover states, windows that size
// themselves to their content); after that an idle window draws nothing.
constexpr int kFramesAfterInput = 3;

bool is_input(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
           msg == WM_MOUSELEAVE || msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_SIZE ||
           msg == WM_ACTIVATE || msg == WM_INPUTLANGCHANGE;
}

}  // namespace

LRESULT CALLBACK gui_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE have no state and get default handling.
    if (!state) return DefWindowProcW(hwnd, msg, wparam, lparam);
    if (state->imgui) {
        ImGui::SetCurrentContext(state->imgui);
        // A message that ImGui's handler reports as handled goes no further, not even to default
        // processing.
        if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wparam, lparam)) return 1;
    }
    LoopState& loop = *state->loop;
    // want_frames only raises the count, so a later request for 1 frame does not cut these 3
    // short.
    if (is_input(msg)) loop.want_frames(kFramesAfterInput);
    switch (msg) {
        case kRepaintMessage:
            state->platform->repaint_taken();
            loop.want_frames(1);
            return 0;
        case WM_TIMER:
            // The timer is one-shot: it is killed as it fires, so it asks for exactly one frame.
            KillTimer(hwnd, wparam);
            loop.want_frames(1);
            return 0;
        case WM_PAINT:
            // Validating the region stops WM_PAINT from repeating; the drawing happens in the
            // loop's frame.
            ValidateRect(hwnd, nullptr);
            loop.want_frames(1);
            return 0;
        case WM_CLOSE:  // the frame decides whether the close goes ahead
            state->close_requested = true;
            loop.want_frames(1);
            return 0;
        case WM_DESTROY:
            // Only the main window ends the message loop. A second window's destruction leaves the
            // loop running.
            if (state->quits_on_destroy) PostQuitMessage(0);
            return 0;
        case WM_DPICHANGED: {
            // The Y DPI, which Windows keeps equal to the X DPI.
            state->dpi = HIWORD(wparam);
            state->dpi_changed = true;
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            loop.want_frames(kFramesAfterInput);
            return 0;
        }
        case WM_SYSCOMMAND:
            // The low four bits of the command are used by the system, so they are masked off
            // before the compare.
            if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;  // Alt alone must not open the window menu
            break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

Status set_gl_pixel_format(HDC dc) {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    // Windows picks the closest supported format and returns 0 when there is none.
    const int format = ChoosePixelFormat(dc, &pfd);
    if (format == 0 || !SetPixelFormat(dc, format, &pfd))
        return fail(Error{{"no OpenGL pixel format", win::last_error_text()}});
    return {};
}
