/*
 * Starts the test window program as a child with its standard input and output on anonymous pipes,
 * then talks to it one line at a time. A reader thread splits the child's output at newlines and
 * sends each line, with any trailing carriage return removed, into a channel. next_line takes from
 * that channel with a time limit, and command writes one line to the child's input before waiting
 * for the next line. The constructor waits for the "ok ready" line to fill pid and path. The
 * destructor asks the program to quit, closes its input, waits for it to exit and then joins the
 * reader.
 */
#include "test_window_client.h"

#include <memory>
#include <utility>

namespace {

std::wstring program_beside_this_one() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring dir(path, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + L"test_window.exe";
}

}  // namespace

TestWindowProgram::TestWindowProgram() : TestWindowProgram(std::filesystem::path(program_beside_this_one())) {}

TestWindowProgram::TestWindowProgram(const std::filesystem::path& program) {
    // Both pipes are created inheritable so the child can receive its ends; the parent's own ends
    // are made non-inheritable further down so the child never holds them.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr, parent_in = nullptr, parent_out = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &parent_in, &inherit, 0)) {
        failure_ = "CreatePipe failed";
        return;
    }
    // This wrapper closes the child's read end on every early return below; the parent's write end
    // goes straight into stdin_write_ for the same reason.
    kernel_handle child_in_owner(child_in);
    stdin_write_.reset(parent_in);
    if (!CreatePipe(&parent_out, &child_out, &inherit, 0)) {
        failure_ = "CreatePipe failed";
        return;
    }
    kernel_handle child_out_owner(child_out);
    // The read end is owned through a shared pointer that the reader thread captures, so it stays
    // open for as long as that thread runs.
    auto stdout_read = std::make_shared<kernel_handle>(parent_out);
    SetHandleInformation(parent_in, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(parent_out, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    // Standard error is the test's own, so only standard output is read as answer lines.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // The quotes keep a path with spaces as one program name on the command line.
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
        failure_ = "CreateProcessW failed: " + std::to_string(GetLastError());
        return;
    }
    process_.reset(info.hProcess);
    CloseHandle(info.hThread);
    // Only the child holds its pipe ends now, so the reader sees the end when it exits.
    child_in_owner.reset();
    child_out_owner.reset();

    auto [tx, rx] = chan::unbounded<std::string>();
    lines_ = std::move(rx);
    // ReadFile blocks until bytes come and stops the loop on failure or a zero-byte read. Partial
    // lines wait in pending across reads: "ok o" then "pen a\n" yields the single line "ok open
    // a". A last fragment without a newline is never sent.
    reader_ = std::thread([tx = std::move(tx), stdout_read] {
        std::string pending;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(stdout_read->get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            pending.append(buffer, got);
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                tx.send(std::move(line));
                pending.erase(0, end + 1);
            }
        }
    });

    // Allows 30 seconds for the ready line. A time-out or closed channel gives "timeout" or
    // "closed", and that word ends up in failure_.
    const std::string first = next_line(std::chrono::seconds(30));
    const std::string prefix = "ok ready ";
    if (first.rfind(prefix, 0) != 0) {
        failure_ = "no ready line: " + first;
        return;
    }
    const std::string rest = first.substr(prefix.size());
    const size_t space = rest.find(' ');
    // "ok ready 1234 C:\x\test_window.exe" gives pid 1234 and that path; with no space after the
    // pid, the path stays empty.
    pid_ = static_cast<uint32_t>(std::stoul(rest.substr(0, space)));
    path_ = space == std::string::npos ? std::string() : rest.substr(space + 1);
    ready_ = true;
}

// "quit" is sent only to a program that followed the protocol this far. Closing its input is end
// of input, which also ends it. Only after 10 seconds without exit is it terminated. The reader is
// joined last, once the child's output end has closed.
TestWindowProgram::~TestWindowProgram() {
    if (process_) {
        if (ready_) command("quit", std::chrono::seconds(5));
        stdin_write_.reset();
        if (WaitForSingleObject(process_.get(), 10'000) != WAIT_OBJECT_0) {
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), 10'000);
        }
    }
    stdin_write_.reset();
    if (reader_.joinable()) reader_.join();
}

// lines_ is empty when the constructor stopped before creating the channel, and that case also
// reports "timeout".
std::string TestWindowProgram::next_line(std::chrono::milliseconds timeout) {
    if (!lines_) return "timeout";
    auto polled = lines_.recv_for(timeout);
    if (polled.ready()) return std::move(*polled.item);
    return polled.closed() ? "closed" : "timeout";
}

// Returns "closed" when there is no input pipe or the write fails. The answer is simply the next
// queued line, so a late answer to an earlier command that timed out would be returned here.
std::string TestWindowProgram::command(const std::string& line, std::chrono::milliseconds timeout) {
    if (!stdin_write_) return "closed";
    const std::string text = line + "\n";
    DWORD written = 0;
    if (!WriteFile(stdin_write_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return "closed";
    return next_line(timeout);
}
