// The pipe server against a raw-byte client, with the test standing in for the event loop:
// it takes the listener's accepts, runs the daemon's accept step and handles the events
// that the connections send.
#include <gtest/gtest.h>

#include "app_event_capture.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "daemon_app.h"
#include "log_capture.h"
#include "os.h"
#include "utf.h"
#include "pipe_server.h"
#include "tools/pipe_test_client.h"

using namespace std::chrono_literals;
using pipe_test::Bytes;
using pipe_test::Client;
using testing_support::appear_in_order;
using testing_support::LogCapture;

namespace {

const Bytes kActiveDefault = {0x0B, 0x2A, 0x09, 0x0A, 0x07, 0x44, 0x65, 0x66, 0x61, 0x75, 0x6C, 0x74};
const Bytes kNoUpdate = {0x02, 0x32, 0x00};
const Bytes kSetHwnd1234 = {0x05, 0x3A, 0x03, 0x08, 0xD2, 0x09};

// Only what the accept step asks of the platform is real.
class PipePlatform final : public Platform {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    std::vector<ProcessEntry> process_snapshot() override { return {}; }
    uint32_t own_pid() override { return 1; }
    bool rawaccel_driver_installed() override { return false; }
    WriterRun run_writer(const std::string&, const std::string&, const std::string&) override { return {}; }
    std::string spawn_gui() override { return {}; }
    void set_foreground_window(uint64_t) override {}
    void show_toast(const std::string&) override {}
    void start_watcher() override {}
    std::optional<std::thread> spawn_tray_thread() override { return std::nullopt; }
    void start_menu_loop() override {}
    Result<std::unique_ptr<Running>> watch_config_folder(const std::filesystem::path&,
                                                         chan::Sender<DebouncedResult>) override {
        return fail("not in this test");
    }
    chan::Receiver<win::WatchEvent> watch_receiver() override { return {}; }
    Result<std::unique_ptr<Running>> start_ipc_server(chan::Sender<AcceptResult> accepts) override {
        return ::start_ipc_server(std::move(accepts));
    }
    Status spawn_ipc_client(std::shared_ptr<IpcConnectionHandle> connection, uint64_t client_id,
                            chan::Sender<Frame> queue_tx, chan::Receiver<Frame> queue_rx) override {
        return ::spawn_ipc_client(std::move(connection), client_id, std::move(queue_tx), std::move(queue_rx));
    }
    void spawn_version_check() override {}
    chan::Receiver<bool> ctrl_c_receiver() override { return {}; }
    void stop_tray_thread(std::thread) override {}
    [[noreturn]] void end_process(int) override { std::abort(); }
};

// Started again by the test as a second process, this program only tries to serve the
// name it is given, and tells by its exit status whether it could: 0 yes, 3 no.
constexpr const char* kSecondServerVariable = "GW_TEST_SECOND_SERVER";
const bool kIsSecondServer = [] {
    const auto name = os::env(kSecondServerVariable);
    if (!name) return false;
    auto [tx, rx] = chan::bounded<AcceptResult>(1);
    std::_Exit(::start_ipc_server(std::move(tx), *name) ? 0 : 3);
}();

// Runs this test program as the second process; its exit status.
DWORD run_second_server(const std::string& name) {
    const std::wstring variable = utf::widen(kSecondServerVariable);
    SetEnvironmentVariableW(variable.c_str(), utf::widen(name).c_str());
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring command_line = L"\"" + std::wstring(exe) + L"\"";
    const BOOL started =
        CreateProcessW(exe, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(variable.c_str(), nullptr);
    if (!started) return 1000;
    kernel_handle process(pi.hProcess);
    kernel_handle thread(pi.hThread);
    DWORD status = 1001;
    if (WaitForSingleObject(process.get(), 30'000) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &status);
    return status;
}

// A name of its own per server, so that test processes running side by side never meet.
std::string unique_pipe_name() {
    static std::atomic<int> counter{0};
    return "glidewarp_test_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++);
}

class PipeServer : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto p = app_events().try_recv(); p.ready(); p = app_events().try_recv()) {
        }
        LogCapture::get().take();
        app.platform = &platform;
        auto [tx, rx] = chan::bounded<AcceptResult>(1);
        accepts = std::move(rx);
        auto started = ::start_ipc_server(std::move(tx), name);
        ASSERT_TRUE(started) << started.error().debug();
        listener = std::move(*started);
    }

    // Every connection of a test ends before the next test begins: they share the event
    // channel. A task closes its queue only after it has sent its IpcDisconnect.
    void TearDown() override {
        auto all_ended = [&] {
            for (const auto& [id, client] : app.clients)
                if (!client.queue.is_closed()) return false;
            return true;
        };
        for (int i = 0; i < 500 && !all_ended(); ++i) Sleep(10);
    }

    // The loop's source 3 and the accept step, for one result of the listener.
    void accept_one() {
        auto p = accepts.recv_for(5s);
        ASSERT_TRUE(p.ready()) << "no accept came";
        app.accept(std::move(*p.item), next_client_id);
    }

    Client connect() {
        auto client = Client::connect(name);
        EXPECT_TRUE(client) << "could not connect to " << name;
        if (!client) throw std::runtime_error("no connection");
        return std::move(*client);
    }

    // A client that has connected, been accepted and has read its two initial frames.
    Client connect_accepted() {
        Client client = connect();
        accept_one();
        EXPECT_EQ(client.read_exact(kActiveDefault.size()), kActiveDefault);
        EXPECT_EQ(client.read_exact(kNoUpdate.size()), kNoUpdate);
        return client;
    }

    std::string next_event() {
        auto p = app_events().recv_for(5s);
        return p.ready() ? debug_form(*p.item) : "(none)";
    }

    std::string name = unique_pipe_name();
    PipePlatform platform;
    DaemonApp app;
    chan::Receiver<AcceptResult> accepts;
    std::unique_ptr<Running> listener;
    uint64_t next_client_id = 0;
};

TEST_F(PipeServer, EachNewClientGetsItsIdAndTheTwoInitialFramesFirst) {
    Client a = connect();
    accept_one();
    EXPECT_EQ(a.read_exact(kActiveDefault.size()), kActiveDefault);
    EXPECT_EQ(a.read_exact(kNoUpdate.size()), kNoUpdate);
    EXPECT_TRUE(a.stays_quiet(200));

    Client b = connect_accepted();
    EXPECT_EQ(app.clients.size(), 2u);
    EXPECT_TRUE(app.clients.contains(0) && app.clients.contains(1));

    // Ids are not reused after a client leaves; the state at the accept goes to the newcomer.
    a.close();
    EXPECT_EQ(next_event(), "IpcDisconnect(0)");
    app.on_app_event(IpcDisconnect{0});
    app.active_profile_id = "P";
    app.latest_version = *semver::parse("3.5.0");
    Client c = connect();
    accept_one();
    EXPECT_EQ(c.read_exact(6), (Bytes{0x05, 0x2A, 0x03, 0x0A, 0x01, 0x50}));
    EXPECT_EQ(c.read_exact(10), (Bytes{0x09, 0x32, 0x07, 0x0A, 0x05, 0x33, 0x2E, 0x35, 0x2E, 0x30}));
    EXPECT_TRUE(app.clients.contains(2));
    EXPECT_NE(LogCapture::get().take().find(" DEBUG glidewarp: ipc client connected client_id=2\n"), std::string::npos);
}

TEST_F(PipeServer, SetHwndReachesTheEventLoop) {
    Client a = connect_accepted();
    ASSERT_TRUE(a.write(kSetHwnd1234));
    EXPECT_EQ(next_event(), "IpcSetHwnd(1234)");
}

TEST_F(PipeServer, ClientClosingLogsEofThenTheErrorThenTheDisconnect) {
    Client a = connect_accepted();
    a.close();
    EXPECT_EQ(next_event(), "IpcDisconnect(0)");
    const std::string log = LogCapture::get().take();
    EXPECT_TRUE(appear_in_order(log, {" DEBUG glidewarp: ipc EOF received client_id=0\n",
                                      " ERROR glidewarp: ipc error while handling connection client_id=0 err=ipc EOF "
                                      "received\n",
                                      " DEBUG glidewarp: ipc client disconnected client_id=0\n"}))
        << log;
}

TEST_F(PipeServer, UndecodableFrameEndsOnlyThatConnection) {
    Client a = connect_accepted();
    Client b = connect_accepted();

    ASSERT_TRUE(a.write({0x03, 0x3A, 0x01, 0x08}));
    EXPECT_TRUE(a.sees_close());
    EXPECT_EQ(next_event(), "IpcDisconnect(0)");
    app.on_app_event(IpcDisconnect{0});

    ASSERT_TRUE(b.write(kSetHwnd1234));
    EXPECT_EQ(next_event(), "IpcSetHwnd(1234)");
    app.broadcast(ipc::Ipc{ipc::Message{ipc::IpcUpdateAvailable{std::nullopt}}});
    EXPECT_EQ(b.read_exact(kNoUpdate.size()), kNoUpdate);
    EXPECT_NE(LogCapture::get().take().find(" ERROR glidewarp: ipc error parsing protobuf client_id=0 err="),
              std::string::npos);
}

TEST_F(PipeServer, ClientThatLeavesAtOnceDisturbsNothing) {
    connect().close();
    accept_one();
    EXPECT_EQ(next_event(), "IpcDisconnect(0)");
    app.on_app_event(IpcDisconnect{0});

    Client b = connect_accepted();
    ASSERT_TRUE(b.write(kSetHwnd1234));
    EXPECT_EQ(next_event(), "IpcSetHwnd(1234)");
    EXPECT_TRUE(app.clients.contains(1));
}

TEST_F(PipeServer, AcceptsTheLoopTakesLateLoseNothing) {
    // Three clients connect before the loop takes the first accept.
    Client a = connect();
    Client b = connect();
    Client c = connect();
    for (int i = 0; i < 3; ++i) accept_one();
    for (Client* client : {&a, &b, &c}) {
        EXPECT_EQ(client->read_exact(kActiveDefault.size()), kActiveDefault);
        EXPECT_EQ(client->read_exact(kNoUpdate.size()), kNoUpdate);
    }
    EXPECT_EQ(app.clients.size(), 3u);
}

TEST_F(PipeServer, BroadcastReachesEveryClientAndSkipsOneThatHasJustLeft) {
    Client a = connect_accepted();
    Client b = connect_accepted();
    Client c = connect_accepted();
    b.close();
    // Its task has ended, but the loop has not yet handled the disconnect.
    EXPECT_EQ(next_event(), "IpcDisconnect(1)");
    ASSERT_TRUE(app.clients.contains(1));

    app.broadcast(ipc::Ipc{ipc::Message{ipc::IpcActiveProfileChanged{"Default"}}});

    EXPECT_EQ(a.read_exact(kActiveDefault.size()), kActiveDefault);
    EXPECT_EQ(c.read_exact(kActiveDefault.size()), kActiveDefault);
}

TEST_F(PipeServer, AClientThatDoesNotReadIsClosedOnceItsQueueIsFullAndTheOthersGoOn) {
    Client silent = connect_accepted();
    Client reader = connect_accepted();
    // Frames large enough that the silent client's pipe buffer holds only a few of them.
    const ipc::Ipc message{ipc::Message{ipc::IpcActiveProfileChanged{std::string(1000, 'p')}}};
    const size_t frame_size = ipc::encode_frame(message).size();
    std::atomic<size_t> received{0};
    std::thread reading([&] {
        while (reader.read_exact(frame_size)) ++received;
    });

    // Paced as the loop's broadcasts are, so that the reading client keeps up.
    const size_t broadcasts = kClientQueueCapacity + 50;
    for (size_t i = 0; i < broadcasts; ++i) {
        app.broadcast(message);
        for (int k = 0; k < 5000 && received <= i; ++k) Sleep(1);
    }
    EXPECT_FALSE(app.clients.contains(0));
    EXPECT_TRUE(app.clients.contains(1));
    EXPECT_EQ(received, broadcasts);
    reader.close();
    reading.join();

    EXPECT_EQ(next_event(), "IpcDisconnect(0)");
    const std::string log = LogCapture::get().take();
    EXPECT_TRUE(appear_in_order(log, {" ERROR glidewarp: ipc client queue full, disconnecting client_id=0\n",
                                      " ERROR glidewarp: ipc error while handling connection client_id=0 "
                                      "err=connection closed by the server\n",
                                      " DEBUG glidewarp: ipc client disconnected client_id=0\n"}))
        << log;
    // Whatever reached its pipe before may still be read; then it sees the end.
    for (;;) {
        auto r = silent.read_some(5000);
        if (r.state != Client::Read::Data) {
            EXPECT_EQ(r.state, Client::Read::Closed);
            break;
        }
    }
}

TEST_F(PipeServer, PastTheLimitAConnectionIsClosedAtOnceAndLaterOnesAreServed) {
    std::vector<Client> served;
    for (size_t i = 0; i < kMaxIpcClients; ++i) served.push_back(connect_accepted());
    Client refused = connect();
    accept_one();
    EXPECT_TRUE(refused.sees_close());
    EXPECT_EQ(app.clients.size(), kMaxIpcClients);

    served.front().close();
    EXPECT_EQ(next_event(), "IpcDisconnect(0)");
    app.on_app_event(IpcDisconnect{0});
    Client later = connect_accepted();
    EXPECT_TRUE(app.clients.contains(kMaxIpcClients));
}

TEST_F(PipeServer, SecondServerOfTheSameNameCannotStart) {
    EXPECT_NE(LogCapture::get().take().find(" DEBUG glidewarp: Server running at \\\\.\\pipe\\" + name + "\n"),
              std::string::npos);
    auto [tx, rx] = chan::bounded<AcceptResult>(1);
    auto second = ::start_ipc_server(std::move(tx), name);
    ASSERT_FALSE(second);

    const std::string log = LogCapture::get().take();
    EXPECT_NE(log.find(" ERROR glidewarp: Error: could not start server because the socket file is occupied. "
                       "Please check\n                    if \\\\.\\pipe\\" +
                       name + " is in use by another process and try again.\n"),
              std::string::npos)
        << log;
    // Nor in another process, which can serve a free name.
    EXPECT_EQ(run_second_server(name), 3u);
    EXPECT_EQ(run_second_server(unique_pipe_name()), 0u);

    // The first one still serves.
    connect().close();
    {
        auto served = accepts.recv_for(5s);
        ASSERT_TRUE(served.ready() && served.item->connection);
    }

    // Once released, the name is free again.
    listener.reset();
    auto [tx2, rx2] = chan::bounded<AcceptResult>(1);
    EXPECT_TRUE(::start_ipc_server(std::move(tx2), name));
}

}  // namespace
