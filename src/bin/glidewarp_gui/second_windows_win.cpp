/*
 * Runs the two extra windows beside the main one. begin_matcher creates the matcher window and its
 * ImGui context on first use, places and shows the window, then switches ImGui to that context and
 * starts a frame. end_matcher renders into the shared OpenGL context through the matcher's device
 * context, then switches back to the main DC and ImGui context. show_crosshair makes a new overlay
 * window whenever the position changes. The asked flags record which windows a frame wanted, and
 * end_frame hides the matcher or destroys the crosshair when a window was not asked for.
 */
#include "second_windows_win.h"

#include <GL/gl.h>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>

#include <cmath>

#include "ui_look.h"
#include "utf.h"

namespace {

constexpr wchar_t kMatcherClass[] = L"GlideWarpMatcherWindow";
constexpr wchar_t kCrosshairClass[] = L"GlideWarpCrosshair";
constexpr DWORD kMatcherStyle = WS_OVERLAPPEDWINDOW;
constexpr float kMatcherWidth = 480, kMatcherHeight = 320;
constexpr int kCrosshairSize = 4;

void register_classes() {
    // The function-local static runs the registration once, on the first construction.
    static const bool registered = [] {
        WNDCLASSEXW matcher{};
        matcher.cbSize = sizeof matcher;
        // CS_OWNDC gives each matcher window a private device context, so the DC from GetDC keeps
        // its pixel format for the window's life.
        matcher.style = CS_OWNDC;
        matcher.lpfnWndProc = gui_window_proc;
        matcher.hInstance = GetModuleHandleW(nullptr);
        matcher.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        matcher.lpszClassName = kMatcherClass;
        RegisterClassExW(&matcher);
        WNDCLASSEXW crosshair{};
        crosshair.cbSize = sizeof crosshair;
        crosshair.lpfnWndProc = DefWindowProcW;
        crosshair.hInstance = GetModuleHandleW(nullptr);
        crosshair.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        crosshair.lpszClassName = kCrosshairClass;
        RegisterClassExW(&crosshair);
        return true;
    }();
    (void)registered;
}

}  // namespace

// The window, its device context and its ImGui context with both back ends, torn down in
// reverse order.
struct SecondWindowsWin::Matcher {
    WindowState state;
    window_handle hwnd;
    HDC dc = nullptr;
    ImGuiContext* imgui = nullptr;
    UiLook look;
    float placed_x = NAN, placed_y = NAN;
    bool visible = false;

    ~Matcher() {
        if (imgui) {
            // The matcher's context is current only for the shutdown. Afterwards the previous
            // context is restored, or none when the previous one was the matcher's.
            ImGuiContext* previous = ImGui::GetCurrentContext();
            ImGui::SetCurrentContext(imgui);
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplWin32_Shutdown();
            ImGui::DestroyContext(imgui);
            ImGui::SetCurrentContext(previous == imgui ? nullptr : previous);
        }
        // Leaves state.imgui no longer pointing at the destroyed context.
        state.imgui = nullptr;
        // The window itself is destroyed after this body by hwnd's destructor, which runs before
        // state's.
        if (dc) ReleaseDC(hwnd.get(), dc);
    }
};

SecondWindowsWin::SecondWindowsWin(LoopState& loop, HDC main_dc, HGLRC gl, float scale)
    : loop_(loop), main_dc_(main_dc), gl_(gl), scale_(scale) {
    register_classes();
}

SecondWindowsWin::~SecondWindowsWin() {
    matcher_.reset();
    // The main DC is made current again with the shared GL context once the matcher is gone.
    wglMakeCurrent(main_dc_, gl_);
}

bool SecondWindowsWin::begin_matcher(float x, float y) {
    matcher_asked_ = true;
    // Saved so that end_matcher can give ImGui back the main window's context.
    main_context_ = ImGui::GetCurrentContext();
    if (!matcher_) {
        auto m = std::make_unique<Matcher>();
        m->state.loop = &loop_;
        // The client size is in physical pixels: 480 x 320 at scale 1 and 720 x 480 at scale 1.5.
        // The adjustment adds the frame at the DPI of that scale (scale times 96).
        RECT r{0, 0, static_cast<LONG>(kMatcherWidth * scale_), static_cast<LONG>(kMatcherHeight * scale_)};
        AdjustWindowRectExForDpi(&r, kMatcherStyle, FALSE, WS_EX_TOPMOST, static_cast<UINT>(scale_ * USER_DEFAULT_SCREEN_DPI));
        const std::wstring title = utf::widen("Sensitivity Matcher");
        m->hwnd.reset(CreateWindowExW(WS_EX_TOPMOST, kMatcherClass, title.c_str(), kMatcherStyle, 0, 0, r.right - r.left,
                                      r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), &m->state));
        // On failure the partly built Matcher is destroyed and nothing is stored, so the next call
        // tries again. The main ImGui context stays current.
        if (!m->hwnd) return false;
        m->dc = GetDC(m->hwnd.get());
        if (!set_gl_pixel_format(m->dc)) return false;
        // Its own context shares the main window's font atlas, and so its look.
        m->imgui = ImGui::CreateContext(ImGui::GetIO().Fonts);
        // The main context's IO UserData must point to a UiLook. It is copied before the switch.
        m->look = *static_cast<const UiLook*>(ImGui::GetIO().UserData);
        // The style is copied out of the main context before the switch and then assigned into the
        // new one.
        const ImGuiStyle style = ImGui::GetStyle();
        ImGui::SetCurrentContext(m->imgui);
        ImGui::GetStyle() = style;
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.ConfigInputTextCursorBlink = false;
        // The new context points at the matcher's own UiLook copy, which is refreshed on every
        // call below.
        io.UserData = &m->look;
        ImGui_ImplWin32_InitForOpenGL(m->hwnd.get());
        ImGui_ImplOpenGL3_Init();
        m->state.imgui = m->imgui;
        // The main context is restored so the code below, which reads the main IO, sees the main
        // context.
        ImGui::SetCurrentContext(main_context_);
        matcher_ = std::move(m);
    }
    Matcher& m = *matcher_;
    // NaN never compares equal, so the first call always places the window. Later calls move it
    // only when the coordinates change.
    if (!(m.placed_x == x && m.placed_y == y)) {
        // Logical coordinates are scaled to physical pixels. SWP_NOSIZE keeps the size set at
        // creation.
        SetWindowPos(m.hwnd.get(), HWND_TOPMOST, static_cast<int>(std::lround(x * scale_)),
                     static_cast<int>(std::lround(y * scale_)), 0, 0, SWP_NOSIZE);
        m.placed_x = x;
        m.placed_y = y;
    }
    if (!m.visible) {
        ShowWindow(m.hwnd.get(), SW_SHOW);
        m.visible = true;
    }
    m.look = *static_cast<const UiLook*>(ImGui::GetIO().UserData);  // the main window's, after a DPI change too
    // From here until end_matcher the matcher's context is current, so each true return must be
    // paired with end_matcher.
    ImGui::SetCurrentContext(m.imgui);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    return true;
}

bool SecondWindowsWin::end_matcher() {
    Matcher& m = *matcher_;
    ImGui::Render();
    RECT client{};
    GetClientRect(m.hwnd.get(), &client);
    // The one GL context moves to the matcher's DC for this draw and back to the main DC after the
    // swap.
    wglMakeCurrent(m.dc, gl_);
    glViewport(0, 0, client.right, client.bottom);
    glClearColor(0.06f, 0.06f, 0.06f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SwapBuffers(m.dc);
    wglMakeCurrent(main_dc_, gl_);
    ImGui::SetCurrentContext(main_context_);
    // A close request is reported once, because the flag is reset as it is read.
    return std::exchange(m.state.close_requested, false);
}

void SecondWindowsWin::show_crosshair(float x, float y) {
    crosshair_asked_ = true;
    // The position is rounded and used as screen pixels, without scale_.
    const POINT at{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
    // When the window already sits at this spot, nothing happens. Otherwise the new window
    // replaces the old one, which reset destroys.
    if (crosshair_ && at.x == crosshair_at_.x && at.y == crosshair_at_.y) return;
    crosshair_.reset(CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST,
                                     kCrosshairClass, L"Crosshair", WS_POPUP, at.x, at.y, kCrosshairSize, kCrosshairSize,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!crosshair_) return;
    // Full opacity. WS_EX_TRANSPARENT on a layered window lets mouse input pass through to what
    // lies below.
    SetLayeredWindowAttributes(crosshair_.get(), 0, 255, LWA_ALPHA);
    ShowWindow(crosshair_.get(), SW_SHOWNOACTIVATE);
    crosshair_at_ = at;
}

void SecondWindowsWin::end_frame() {
    if (!matcher_asked_ && matcher_ && matcher_->visible) {
        ShowWindow(matcher_->hwnd.get(), SW_HIDE);
        matcher_->visible = false;
    }
    if (!crosshair_asked_) crosshair_.reset();
    // Cleared for the next frame, so each window must be asked for again on every frame to stay.
    matcher_asked_ = crosshair_asked_ = false;
}
