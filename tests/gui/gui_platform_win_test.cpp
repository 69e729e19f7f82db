// The GUI's background tasks with the real Windows platform: the feedback request against a
// web server of the test's own, and RawAccel's installer started elevated ("runas" simply
// runs it under Wine).
#include "http_server.h"  // first: winsock2.h must come before windows.h

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "driver_install.h"
#include "feedback.h"
#include "feedback_body.h"
#include "os.h"
#include "platform_win.h"
#include "temp_home.h"
#include "ui_event.h"

namespace fs = std::filesystem;
using testing_support::http_response;
using testing_support::OneShotHttpServer;

namespace {

// The platform's repaint requests need a main window; a hidden one serves.
class GuiPlatformWin : public ::testing::Test {
protected:
    // The platform is the process-wide one from windows_gui_platform(), and the links are built on
    // it for each test.
    WindowsGuiPlatform& platform = windows_gui_platform();
    UiLinks links = UiLinks::create(platform);

    static void SetUpTestSuite() {
        // The function-local static creates the hidden window once per process. The derived
        // Installer suite runs SetUpTestSuite again, and it reuses the same window for
        // set_main_window.
        static HWND window = CreateWindowExW(0, L"STATIC", L"repaints", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                             GetModuleHandleW(nullptr), nullptr);
        windows_gui_platform().set_main_window(window);
    }

    std::vector<UiEvent> events() {
        std::vector<UiEvent> out;
        // Drains the channel without blocking until try_recv reports nothing ready. It is called
        // after a task has returned, so it sees what that task queued.
        for (auto p = links.events_rx.try_recv(); p.ready(); p = links.events_rx.try_recv()) out.push_back(std::move(*p.item));
        return out;
    }
};

TEST_F(GuiPlatformWin, FeedbackIsPostedAsJsonAndEachAnswerCountsByItsStatus) {
    struct Case {
        const char* status;
        bool sent;
    };
    // Each case gets its own one-shot server that answers with only a status line and an empty
    // body. Both 2xx answers count as sent; 404 and 500 must become errors.
    for (const Case& c : {Case{"200 OK", true}, Case{"204 No Content", true}, Case{"404 Not Found", false},
                          Case{"500 Internal Server Error", false}}) {
        OneShotHttpServer server(http_response(c.status, ""));
        const std::string body = feedback_body("me@example.org", "hello");
        // The request number 7 must come back in FeedbackSent.
        feedback_task(links, server.url("/"), body, 7);
        const auto got = events();
        ASSERT_EQ(got.size(), 1u) << c.status;
        if (c.sent) {
            EXPECT_EQ(std::get<FeedbackSent>(got[0]).request, 7u);
        } else {
            // std::string(c.status, 3) takes the first three characters, the numeric status such
            // as "404", which the error text must contain.
            EXPECT_NE(std::get<FeedbackError>(got[0]).text.find(std::string(c.status, 3)), std::string::npos);
        }
        const std::string request = server.request();
        // rfind with position 0 is a starts-with test on the request line.
        EXPECT_EQ(request.rfind("POST / HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("Content-Type: application/json"), std::string::npos) << request;
        EXPECT_NE(request.find("User-Agent: glidewarp_gui"), std::string::npos) << request;
        // The body must be the last bytes of the request, so the request's tail of body.size()
        // bytes is compared with it.
        EXPECT_EQ(request.substr(request.size() - body.size()), body);
    }
}

TEST_F(GuiPlatformWin, AFeedbackServiceThatIsNotThereIsAnError) {
    std::string url;
    {
        // The server is destroyed at the end of this block, so the URL names a port on which
        // nothing listens any more.
        OneShotHttpServer gone("");
        url = gone.url("/");
    }
    feedback_task(links, url, "{}", 1);
    const auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(std::get<FeedbackError>(got[0]).text.empty());
}

class Installer : public GuiPlatformWin {
protected:
    testing_support::TempHome home;
    fs::path rawaccel = home.scratch() / "Raw Accel";
    // The driver file is removed before and after each test, so that only the installer run can
    // make it exist.
    fs::path driver = os::to_path(*os::env("SystemRoot")) / "system32" / "drivers" / "rawaccel.sys";

    void SetUp() override {
        fs::create_directories(rawaccel);
        std::error_code ec;
        // The error_code overload keeps a file that is already gone from throwing.
        fs::remove(driver, ec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(driver, ec);
    }

    void installer(const char* mode) {
        fs::copy_file(GW_FAKE_INSTALLER_EXE, rawaccel / "installer.exe");
        // The mode text is written beside the copied fake installer for it to read.
        testing_support::write_bytes(rawaccel / "installer-mode.txt", mode);
    }

    std::vector<DriverState> install() {
        install_driver_task(links, os::path_text(rawaccel));
        std::vector<DriverState> states;
        // std::get throws if any event is not a DriverStateChanged, which fails the test.
        for (auto& e : events()) states.push_back(std::get<DriverStateChanged>(e).state);
        return states;
    }
};

TEST_F(Installer, AnInstallerThatPutsTheDriverInPlaceSucceeds) {
    installer("succeed");
    const auto states = install();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].kind, DriverState::Kind::Installing);
    EXPECT_EQ(states[1].kind, DriverState::Kind::Success);
    EXPECT_EQ(states[2].kind, DriverState::Kind::Installed);
}

TEST_F(Installer, AnInstallerThatEndsWithoutTheDriverIsAnErrorWithItsExitCode) {
    installer("fail");
    const auto states = install();
    // Only the final state is checked here; it must carry the installer's exit code in its
    // message.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].kind, DriverState::Kind::Error);
    EXPECT_EQ(states[1].error->message(),
              "the installer ended with exit code 1603, but the RawAccel driver is still not installed");
}

TEST_F(Installer, AMissingInstallerIsNamed) {
    // No installer() call, so the Raw Accel folder has no installer.exe.
    const auto states = install();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].kind, DriverState::Kind::Error);
    EXPECT_NE(states[1].error->message().find("installer.exe does not exist"), std::string::npos);
}

}  // namespace
