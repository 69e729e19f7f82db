// Measures, under Wine or on Windows, what glidewarp.exe's pipe costs under load: 200 clients
// connecting at once (all served, the time, the daemon's threads and resident memory), and
// one client streaming 100 MB, once as a single frame that declares 4 GB and once as the
// largest frames allowed (the daemon's resident memory stays where it was).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_daemon.h"
#include "ipc.h"
#include "pipe_test_client.h"

using bench::fail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 200;
constexpr DWORD kStayMs = 500;
constexpr size_t kStreamBytes = 100 << 20;
constexpr const char* kPipe = "glidewarp_sock";

double megabytes(size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A client that has read the two frames every new client gets first; none when the daemon
// closed the connection instead.
std::optional<pipe_test::Client> served_client() {
    auto client = pipe_test::Client::connect(kPipe, 20'000);
    if (!client) return std::nullopt;
    const auto first = client->read_exact(12);  // ActiveProfileChanged "Default"
    const auto second = client->read_exact(3);  // UpdateAvailable, version absent
    if (!first || !second) return std::nullopt;
    return client;
}

// The most threads the process has while it runs.
class ThreadPeak {
public:
    explicit ThreadPeak(harness::Process& process)
        : sampler_([this, &process] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), process.threads());
                  Sleep(5);
              }
          }) {}
    size_t stop() {
        stop_ = true;
        sampler_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<size_t> peak_{0};
    std::thread sampler_;
};

bool burst(harness::Process& daemon) {
    const size_t threads_before = daemon.threads();
    const auto memory_before = daemon.memory();
    ThreadPeak threads(daemon);
    std::atomic<int> served{0};
    std::atomic<int> refused{0};
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            // Each stays a while, so that they overlap. Past the daemon's bound a connection
            // is closed at once; the GUI tries again.
            for (int attempt = 0; attempt < 200; ++attempt) {
                if (auto client = served_client()) {
                    ++served;
                    Sleep(kStayMs);
                    return;
                }
                ++refused;
                Sleep(20);
            }
        });
    }
    for (auto& c : clients) c.join();
    const double elapsed = ms_since(start);
    const size_t threads_peak = threads.stop();
    const auto memory_after = daemon.memory();
    std::printf("%d clients connecting at once, each staying %lu ms: %d served in %.0f ms (%d connections closed "
                "at once past the bound, then tried again); the daemon's threads: %zu before, at most %zu during; its "
                "resident memory: %.1f MB before, %.1f MB after, peak %.1f MB before, %.1f MB after\n",
                kClients, kStayMs, served.load(), elapsed, refused.load(), threads_before, threads_peak,
                megabytes(memory_before.now), megabytes(memory_after.now), megabytes(memory_before.peak),
                megabytes(memory_after.peak));
    return served == kClients;
}

// Writes `prefix` and then `chunk` again and again, up to kStreamBytes or until the daemon
// stops taking them.
bool stream(harness::Process& daemon, const char* what, const pipe_test::Bytes& prefix,
            const pipe_test::Bytes& chunk) {
    auto client = served_client();
    if (!client) return false;
    const auto before = daemon.memory();
    const auto start = Clock::now();
    size_t sent = 0;
    if (client->write(prefix)) {
        sent = prefix.size();
        while (sent < kStreamBytes && client->write(chunk)) sent += chunk.size();
    }
    const double elapsed = ms_since(start);
    Sleep(500);  // what the daemon still had to take in
    const auto after = daemon.memory();
    std::printf("%s: %zu bytes got through in %.0f ms%s; the daemon's resident memory: %.1f MB before, %.1f MB "
                "after, peak %.1f MB before, %.1f MB after\n",
                what, sent, elapsed, sent < kStreamBytes ? ", then the daemon closed the connection" : "",
                megabytes(before.now), megabytes(after.now), megabytes(before.peak), megabytes(after.peak));
    return true;
}

}  // namespace

int main() {
    auto daemon = bench::Daemon::start({});
    if (!daemon) return fail("the daemon applied nothing");
    if (!burst(daemon->process)) return fail("not every client was served");
    if (!served_client()) return fail("a client after the burst was not served");

    const pipe_test::Bytes megabyte(1 << 20, 'x');
    if (!stream(daemon->process, "100 MB as one frame declaring 4 GB", {0x80, 0x80, 0x80, 0x80, 0x10}, megabyte))
        return fail("the streaming client was not served");

    // ActiveProfileChanged frames whose body is the largest allowed, 64 KiB.
    const pipe_test::Bytes largest =
        ipc::encode_frame(ipc::Ipc{ipc::IpcActiveProfileChanged{std::string(ipc::kMaxFrameSize - 8, 'x')}});
    if (!stream(daemon->process, "100 MB as frames of the largest size allowed", {}, largest))
        return fail("the streaming client was not served");
    return 0;
}
