// pipe_client: a raw-byte client of the daemon's pipe for end-to-end tests.
//
//   pipe_client [NAME]
//
// Connects to \\.\pipe\NAME (default glidewarp_sock), waiting up to 10 s for the server.
// Everything it prints goes to standard output, one line at a time, flushed at once:
//   connected                 the connection stands
//   0B 2A 09 0A 07 ...        one received frame (its length prefix included), in hex
//   partial 05 3A             bytes left over when the server closed, not a whole frame
//   closed                    the server closed the pipe
//   error: TEXT               the connection could not be made (exit status 1) or a write failed
// Standard input, one command a line:
//   05 3A 03 08 D2 09         bytes written as they are (blanks optional; need not be a frame)
//   sleep MS                  waits MS milliseconds before the next command
//   close                     closes the client's end and ends with status 0; so does the
//                             end of input
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "pipe_test_client.h"

namespace {

std::mutex out_mutex;

void print_line(const std::string& line) {
    std::lock_guard lk(out_mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string hex(const pipe_test::Bytes& bytes, size_t begin, size_t end) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        if (!out.empty()) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Length of the frame at the front of `buffer`, prefix included; 0 while incomplete.
size_t complete_frame(const pipe_test::Bytes& buffer) {
    uint64_t length = 0;
    for (size_t i = 0; i < buffer.size() && i < 10; ++i) {
        length |= static_cast<uint64_t>(buffer[i] & 0x7F) << (7 * i);
        if (!(buffer[i] & 0x80)) {
            const uint64_t total = i + 1 + length;
            return buffer.size() >= total ? static_cast<size_t>(total) : 0;
        }
    }
    return 0;
}

std::optional<pipe_test::Bytes> parse_hex(const std::string& line) {
    pipe_test::Bytes out;
    int high = -1;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}

void print_frames(pipe_test::Client& client, const std::atomic<bool>& stop) {
    pipe_test::Bytes buffer;
    while (!stop) {
        auto r = client.read_some(50);
        if (r.state == pipe_test::Client::Read::TimedOut) continue;
        if (r.state != pipe_test::Client::Read::Data) {
            if (!buffer.empty()) print_line("partial " + hex(buffer, 0, buffer.size()));
            if (r.state == pipe_test::Client::Read::Closed) print_line("closed");
            return;
        }
        buffer.insert(buffer.end(), r.bytes.begin(), r.bytes.end());
        while (size_t n = complete_frame(buffer)) {
            print_line(hex(buffer, 0, n));
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "glidewarp_sock";
    auto client = pipe_test::Client::connect(name, 10'000);
    if (!client) {
        print_line("error: could not connect to \\\\.\\pipe\\" + name + " (os error " + std::to_string(GetLastError()) +
                   ")");
        return 1;
    }
    print_line("connected");

    std::atomic<bool> stop{false};
    std::thread reader(print_frames, std::ref(*client), std::cref(stop));
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("close", 0) == 0) break;
        if (line.rfind("sleep ", 0) == 0) {
            Sleep(static_cast<DWORD>(std::stoul(line.substr(6))));
            continue;
        }
        auto bytes = parse_hex(line);
        if (!bytes) {
            print_line("error: not hex: " + line);
            continue;
        }
        if (!bytes->empty() && !client->write(*bytes)) print_line("error: write failed");
    }
    stop = true;
    reader.join();
    client->close();
    return 0;
}
