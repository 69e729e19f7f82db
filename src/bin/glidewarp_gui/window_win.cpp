/*
 * Opens the main window and runs the GUI until that window is destroyed. run_main_window builds
 * the pieces in order: the window with its device context and OpenGL context, the ImGui context at
 * the window's DPI, and the manager of second windows. Then it runs the loop. The window procedure
 * raises frames_wanted, and the loop draws that many frames, sleeping when none are wanted. Each
 * frame applies a pending DPI change, runs the app's update under a fault guard, renders,
 * presents, and acts on close requests. Teardown runs in reverse.
 */
#include "window_win.h"

#include <windows.h>
#include <GL/gl.h>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "crash_box_win.h"
#include "fonts_win.h"
#include "frame.h"
#include "second_windows_win.h"
#include "ui_look.h"
#include "utf.h"
#include "util.h"
#include "win_gui/handle.h"
#include "win_gui/icon_win.h"
#include "win_gui/win_error.h"
#include "window_state_win.h"

namespace {

constexpr wchar_t kClassName[] = L"GlideWarpGuiWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr float kInnerWidth = 640, kInnerHeight = 480;
// The process exit code after a fault inside a frame.
constexpr int kFaultStatus = 101;
// A hovered item's tooltip appears after a delay: one frame is asked for once it is due.
constexpr UINT kTooltipDelayMs = 650;
// The id of the only timer this window uses.
constexpr UINT_PTR kTooltipTimer = 1;


// The window class, the window, its device context and the OpenGL context, torn down in
// reverse order.
class MainWindow {
public:
    // The GL context stops being current before it is deleted. The DC is released while its window
    // still exists. The class is unregistered only after its window is gone.
    ~MainWindow() {
        if (gl_) wglMakeCurrent(nullptr, nullptr);
        gl_.reset();
        if (dc_) ReleaseDC(hwnd_.get(), dc_);
        hwnd_.reset();
        if (registered_) UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
    }

    Status create(WindowState& state, const icon::Image& image) {
        // The icon is a member because the registered class refers to it for as long as the class
        // exists.
        icon_ = win::icon_from_image(image);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // With CS_OWNDC, the window keeps one device context for its whole life, so the DC that
        // holds the pixel format stays valid across frames.
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = gui_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hIcon = icon_.get();
        wc.hIconSm = icon_.get();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        if (!RegisterClassExW(&wc)) return fail(win::last_error_text());
        registered_ = true;
        const std::wstring title = utf::widen(kWindowTitle);
        // &state becomes lpCreateParams, which the window procedure stores at WM_NCCREATE, so
        // state must outlive the window.
        hwnd_.reset(CreateWindowExW(0, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, nullptr, nullptr, wc.hInstance, &state));
        if (!hwnd_) return fail(win::last_error_text());
        // The DPI of the monitor the window opened on.
        state.dpi = GetDpiForWindow(hwnd_.get());
        size_for(state.dpi);
        return create_gl();
    }

    // The inner size 640 x 480 in logical pixels.
    void size_for(UINT dpi) {
        const float scale = static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI;
        // For example, at 144 DPI the scale is 1.5 and the client area is 960 x 720. The adjust
        // call then adds the borders and title bar at that DPI.
        RECT r{0, 0, static_cast<LONG>(kInnerWidth * scale), static_cast<LONG>(kInnerHeight * scale)};
        AdjustWindowRectExForDpi(&r, kStyle, FALSE, 0, dpi);
        SetWindowPos(hwnd_.get(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    }

    HWND hwnd() const { return hwnd_.get(); }
    HDC dc() const { return dc_; }
    HGLRC gl() const { return gl_.get(); }
    // After DestroyWindow the handle is dead. Releasing it without destroying keeps the destructor
    // from destroying the window a second time.
    void forget_destroyed_window() { (void)hwnd_.release(); }

private:
    Status create_gl() {
        dc_ = GetDC(hwnd_.get());
        // The pixel format must be set on the DC before an OpenGL context can be created for it.
        if (auto format = set_gl_pixel_format(dc_); !format) return format;
        gl_.reset(wglCreateContext(dc_));
        if (!gl_ || !wglMakeCurrent(dc_, gl_.get())) return fail(Error{{"no OpenGL context", win::last_error_text()}});
        return {};
    }

    icon_handle icon_;
    bool registered_ = false;
    window_handle hwnd_;
    HDC dc_ = nullptr;
    gl_context gl_;
};

// Dear ImGui's context with its two back ends, the fonts and the look at the window's DPI.
class Ui {
public:
    Ui(HWND hwnd, UINT dpi) : hwnd_(hwnd), context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        // No settings or log files are written.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.ConfigInputTextCursorBlink = false;  // a blinking cursor would keep an idle window drawing
        // ui_look() reads the look through this pointer; look_ lives as long as the Ui.
        io.UserData = &look_;
        // The dark style is kept unscaled in base_style_, so that each DPI change scales from the
        // base.
        ImGui::StyleColorsDark(&base_style_);
        // Dialogs stand over the panel: what lies beneath must not show through them.
        base_style_.Colors[ImGuiCol_WindowBg].w = 1.0f;
        base_style_.Colors[ImGuiCol_PopupBg].w = 1.0f;
        ImGui_ImplWin32_InitForOpenGL(hwnd);
        ImGui_ImplOpenGL3_Init();
        apply_dpi(dpi);
    }

    // The context, and its atlas, are destroyed here, before the fonts_ member, so the atlas never
    // points into freed font data.
    ~Ui() {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext(context_);
    }

    ImGuiContext* context() const { return context_; }

    void apply_dpi(UINT dpi) {
        const float scale = static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI;
        ImGuiIO& io = ImGui::GetIO();
        build_fonts(*io.Fonts, fonts_.sources(), scale, look_);
        // The base style is restored before scaling because ScaleAllSizes multiplies. Scaling the
        // current style would compound: 1.5 followed by 2 would give 3.
        ImGui::GetStyle() = base_style_;
        ImGui::GetStyle().ScaleAllSizes(scale);
        // The renderer's texture still holds the old atlas; it is recreated to upload the new one.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }

    float scale() const { return look_.scale; }

private:
    HWND hwnd_;
    ImGuiContext* context_;
    SystemFonts fonts_ = load_system_fonts();  // the atlas keeps pointers into these
    UiLook look_;
    ImGuiStyle base_style_;
};

// The client area in screen coordinates, in logical pixels. For example, origin (150, 300) and a
// 960 x 720 client area at scale 1.5 give {100, 200, 740, 680}.
UiRect inner_rect(HWND hwnd, float scale) {
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return UiRect{origin.x / scale, origin.y / scale, (origin.x + client.right) / scale,
                  (origin.y + client.bottom) / scale};
}

class Loop {
public:
    Loop(GuiApp& app, MainWindow& window, Ui& ui, WindowState& state, SecondWindowsWin& second)
        : app_(app), window_(window), ui_(ui), state_(state), second_(second) {}

    int run() {
        MSG msg{};
        for (;;) {
            // Every pending message is handled before a frame is drawn.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // WM_QUIT comes from PostQuitMessage(0) when the main window is destroyed; its
                // wParam becomes the status.
                if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            // One frame is drawn per pass; messages that arrived meanwhile are handled before the
            // next frame.
            if (state_.loop->frames_wanted > 0) {
                --state_.loop->frames_wanted;
                draw_frame();
                continue;
            }
            // With no frames wanted, the loop sleeps until any message arrives.
            // MWMO_INPUTAVAILABLE also wakes it for input already in the queue.
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }

private:
    void draw_frame() {
        const HWND hwnd = window_.hwnd();
        // Dispatching messages may have made a second window's context current, so the main
        // context is made current again.
        ImGui::SetCurrentContext(ui_.context());
        if (std::exchange(state_.dpi_changed, false)) {
            ui_.apply_dpi(state_.dpi);
            second_.set_scale(ui_.scale());
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();

        FrameWindow frame;
        frame.inner_rect = inner_rect(hwnd, ui_.scale());
        frame.hwnd = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd));
        // The close request is taken once. The frame may set cancel_close to keep the window.
        frame.close_requested = std::exchange(state_.close_requested, false);
        frame.second_windows = &second_;
        // A fault inside a frame leaves ImGui's state unusable: the process ends once the
        // crash box is closed.
        if (!run_guarded([&] { update(app_, frame); })) {
            util::flush_logs();
            ExitProcess(kFaultStatus);
        }
        ImGui::Render();
        // Runs after ImGui::Render, once this frame's draw data is complete.
        second_.end_frame();

        RECT client{};
        GetClientRect(hwnd, &client);
        // The viewport is in physical pixels, the client size as it is now.
        glViewport(0, 0, client.right, client.bottom);
        glClearColor(0.06f, 0.06f, 0.06f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SwapBuffers(window_.dc());
        if (!first_frame_shown_) {
            first_frame_shown_ = true;
            util::debug(kTarget, "first frame presented");
        }

        ask_for_tooltip_frame(hwnd);
        // The close is posted rather than done here, so it comes back through the window procedure
        // as close_requested in a later frame.
        if (frame.request_close) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        // A close the frame did not cancel destroys the window now. WM_DESTROY posts WM_QUIT,
        // which ends run on its next pass.
        if (frame.close_requested && !frame.cancel_close) {
            DestroyWindow(hwnd);
            window_.forget_destroyed_window();
        }
    }

    void ask_for_tooltip_frame(HWND hwnd) {
        const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredIdPreviousFrame;
        // The timer starts only when a new, nonzero item becomes hovered. kTooltipDelayMs later,
        // WM_TIMER asks for one frame, so the tooltip appears without further input. Setting the
        // same timer id again restarts it.
        if (hovered != 0 && hovered != tooltip_for_) SetTimer(hwnd, kTooltipTimer, kTooltipDelayMs, nullptr);
        tooltip_for_ = hovered;
    }

    GuiApp& app_;
    MainWindow& window_;
    Ui& ui_;
    WindowState& state_;
    SecondWindowsWin& second_;
    bool first_frame_shown_ = false;
    ImGuiID tooltip_for_ = 0;
};

}  // namespace

Result<int> run_main_window(GuiApp& app, WindowsGuiPlatform& platform, const icon::Image& icon) {
    LoopState loop;
    WindowState state;
    state.loop = &loop;
    state.platform = &platform;
    state.quits_on_destroy = true;
    MainWindow window;
    if (auto created = window.create(state, icon); !created)
        return fail(std::move(created.error()).context("failed to open the main window"));
    Ui ui(window.hwnd(), state.dpi);
    // Set only after the Ui exists. Until then, the window's messages go to default handling
    // without ImGui.
    state.imgui = ui.context();
    platform.set_main_window(window.hwnd());
    ShowWindow(window.hwnd(), SW_SHOWDEFAULT);

    int status = 0;
    {
        // The second windows draw through the main window's DC and GL context. The inner scope
        // ends them before the ImGui context and the main window are torn down.
        SecondWindowsWin second(loop, window.dc(), window.gl(), ui.scale());
        status = Loop(app, window, ui, state, second).run();
    }
    // The main context is made current for on_exit and the Ui destructor. Clearing state.imgui
    // keeps messages that still arrive away from a context about to be destroyed.
    ImGui::SetCurrentContext(ui.context());
    state.imgui = nullptr;
    app.on_exit();
    return status;
}
