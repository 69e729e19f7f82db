// One pipe connection's decisions, driven through a scripted stream: what reaches the event
// loop, what is written, and the log lines in their order.
#include <gtest/gtest.h>

#include "app_event_capture.h"

#include <deque>

#include "app_event.h"
#include "ipc_session.h"
#include "log_capture.h"

using testing_support::appear_in_order;
using testing_support::count_of;
using testing_support::LogCapture;

namespace {

using Bytes = std::vector<uint8_t>;

// Shows up in every expected log line as client_id=7 and in the disconnect event as
// IpcDisconnect(7).
constexpr uint64_t kClient = 7;

// One scripted result of IpcStream::next(); a script is played front to back, one step per call.
struct Step {
    enum Kind { Read, Eof, ReadError, Queue, Closed } kind;
    Bytes bytes;  // Read: what arrives; Queue: the frame
};
// Helpers that keep the case tables readable.
Step read(Bytes b) { return {Step::Read, std::move(b)}; }
Step eof() { return {Step::Eof, {}}; }
Step read_error() { return {Step::ReadError, {}}; }
Step queue(Bytes b) { return {Step::Queue, std::move(b)}; }
Step closed_by_server() { return {Step::Closed, {}}; }

// Feeds the session a fixed script instead of a pipe and records what it writes, so a test can
// check the reads, the writes and when the session stopped.
class ScriptedStream final : public IpcStream {
public:
    // With writes_fail set, every write_all fails, to drive the WriteFailed ending.
    explicit ScriptedStream(std::vector<Step> steps, bool writes_fail = false)
        : steps_(steps.begin(), steps.end()), writes_fail_(writes_fail) {}

    IpcStreamEvent next() override {
        // Running past the script is a fault of the code under test; end it visibly.
        if (steps_.empty()) return ReadFailed{"script exhausted"};
        // The step stays in a member until the next call, so its bytes outlive this call whether
        // or not the returned event refers to them.
        current_ = std::move(steps_.front());
        steps_.pop_front();
        switch (current_.kind) {
            case Step::Read: return BytesRead{current_.bytes};
            case Step::Eof: return ReadEof{};
            case Step::ReadError: return ReadFailed{"The pipe has been ended. (os error 109)"};
            case Step::Queue: return QueuedFrame{current_.bytes};
            case Step::Closed: return ClosedByServer{};
        }
        // Reached only if kind holds a value outside the enum.
        return ReadEof{};
    }

    // A failure carries an OS-style message so the test can find it word for word in the session's
    // error log.
    Status write_all(const Frame& frame) override {
        if (writes_fail_) return fail("No process is on the other end of the pipe. (os error 233)");
        written.push_back(frame);
        return {};
    }

    // Lets a test check that every scripted step was consumed.
    size_t steps_left() const { return steps_.size(); }
    // Frames in the order write_all received them.
    std::vector<Frame> written;

private:
    std::deque<Step> steps_;
    Step current_;
    bool writes_fail_;
};

// Joins frames so several can arrive in one read.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Frame length 5, key 0x3A (field 7, length-delimited), member length 3, key 0x08, then 1234 as a
// varint: 0xD2 is 82 with the continuation bit and 0x09 adds 9 × 128, so 82 + 1152 = 1234.
const Bytes kSetHwnd1234 = {0x05, 0x3A, 0x03, 0x08, 0xD2, 0x09};
// Key 0x1A is field 3; an empty member means id 0, which is not written.
const Bytes kPing0 = {0x02, 0x1A, 0x00};
const Bytes kPing1 = {0x04, 0x1A, 0x02, 0x08, 0x01};
// A zero-length frame: an Ipc with no member, so nothing is logged or passed on.
const Bytes kNoMember = {0x00};
const Bytes kBadSetHwnd = {0x03, 0x3A, 0x01, 0x08};  // the value's varint is missing

// Both the event queue and the log capture are shared across tests, so each test starts by
// emptying them.
class IpcSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        drain_events();
        LogCapture::get().take();
    }
    // take() also clears the capture, so each call returns only what was logged since the previous
    // one.
    std::string log() { return LogCapture::get().take(); }
};

// ---- what the client sends

struct ReceiveCase {
    std::string name;
    std::vector<Step> script;  // the connection then ends with EOF
    std::vector<std::string> logged_messages;
    std::vector<std::string> events;  // before the IpcDisconnect
};

// Makes gtest print only the case name.
void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class Receive : public IpcSessionTest, public ::testing::WithParamInterface<ReceiveCase> {};

// An EOF is appended so every script ends the connection. Lines must appear in order, and the
// count of "ipc recv" lines must equal the expected number, so frames without a member or extra
// messages would show up as a mismatch.
TEST_P(Receive, LogsEachMessageAndPassesOnlySetHwndToTheLoop) {
    std::vector<Step> script = GetParam().script;
    script.push_back(eof());
    ScriptedStream stream(script);

    // Returns only once the connection has ended, so all logging and events are complete.
    serve_ipc_connection(kClient, stream);

    const std::string text = log();
    std::vector<std::string> lines;
    for (const std::string& msg : GetParam().logged_messages)
        lines.push_back(" DEBUG glidewarp: ipc recv client_id=7 msg=" + msg + "\n");
    EXPECT_TRUE(appear_in_order(text, lines)) << text;
    EXPECT_EQ(count_of(text, "ipc recv"), lines.size()) << text;
    std::vector<std::string> events = GetParam().events;
    events.push_back("IpcDisconnect(7)");
    EXPECT_EQ(drain_events(), events);
}

// FrameSplitOverThreeReads checks that partial reads accumulate until a frame is whole.
// SeveralFramesInOneRead checks that frames are handled in order and that only SetHwnd reaches the
// loop. Frames without a member produce neither a log line nor an event.
INSTANTIATE_TEST_SUITE_P(
    IpcSession, Receive,
    ::testing::Values(
        ReceiveCase{"SetHwnd", {read(kSetHwnd1234)}, {"SetHwnd(IpcSetHwnd { value: 1234 })"}, {"IpcSetHwnd(1234)"}},
        ReceiveCase{"SetHwndZero", {read({0x02, 0x3A, 0x00})}, {"SetHwnd(IpcSetHwnd { value: 0 })"}, {"IpcSetHwnd(0)"}},
        ReceiveCase{"FrameSplitOverThreeReads",
                    {read({0x05, 0x3A}), read({0x03, 0x08}), read({0xD2, 0x09})},
                    {"SetHwnd(IpcSetHwnd { value: 1234 })"},
                    {"IpcSetHwnd(1234)"}},
        ReceiveCase{"SeveralFramesInOneRead",
                    {read(concat({kPing0, kSetHwnd1234, kPing1}))},
                    {"Ping(IpcPing { id: 0 })", "SetHwnd(IpcSetHwnd { value: 1234 })", "Ping(IpcPing { id: 1 })"},
                    {"IpcSetHwnd(1234)"}},
        ReceiveCase{"OtherMessagesAreOnlyLogged",
                    {read({0x02, 0x0A, 0x00, 0x02, 0x12, 0x00, 0x02, 0x22, 0x00, 0x0B, 0x2A, 0x09, 0x0A, 0x07, 0x44,
                           0x65, 0x66, 0x61, 0x75, 0x6C, 0x74, 0x09, 0x32, 0x07, 0x0A, 0x05, 0x33, 0x2E, 0x35, 0x2E,
                           0x30})},
                    {"ClientHello(IpcClientHello)", "ServerHello(IpcServerHello)", "Pong(IpcPong { id: 0 })",
                     "ActiveProfileChanged(IpcActiveProfileChanged { id: \"Default\" })",
                     "UpdateAvailable(IpcUpdateAvailable { version: Some(\"3.5.0\") })"},
                    {}},
        ReceiveCase{"FramesWithoutMemberArePassedOver",
                    {read(concat({kNoMember, kSetHwnd1234, kNoMember, kNoMember, kPing0}))},
                    {"SetHwnd(IpcSetHwnd { value: 1234 })", "Ping(IpcPing { id: 0 })"},
                    {"IpcSetHwnd(1234)"}}),
    [](const auto& info) { return info.param.name; });

// ---- how the connection ends

struct EndCase {
    // Unlike Receive, the script is taken as given: it must end the connection by itself.
    std::string name;
    std::vector<Step> script;
    bool writes_fail;
    std::vector<std::string> lines_in_order;
    std::string absent;  // a line that must not appear
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class End : public IpcSessionTest, public ::testing::WithParamInterface<EndCase> {};

// Every ending must log its lines in order, then the disconnect line, and post exactly one
// IpcDisconnect.
TEST_P(End, LogsInOrderAndAlwaysTellsTheLoop) {
    ScriptedStream stream(GetParam().script, GetParam().writes_fail);

    serve_ipc_connection(kClient, stream);

    const std::string text = log();
    std::vector<std::string> lines = GetParam().lines_in_order;
    lines.push_back(" DEBUG glidewarp: ipc client disconnected client_id=7\n");
    EXPECT_TRUE(appear_in_order(text, lines)) << text;
    // An empty absent string means there is nothing to rule out.
    if (!GetParam().absent.empty()) {
        EXPECT_EQ(text.find(GetParam().absent), std::string::npos) << text;
    }
    EXPECT_EQ(drain_events(), std::vector<std::string>{"IpcDisconnect(7)"});
    // Checks that every scripted step was consumed: a session that kept reading past its end would
    // hit the script's end.
    EXPECT_EQ(stream.steps_left(), 0u) << "the connection went on after its end";
}

// ClientClosed logs EOF twice, as a debug line and as the error that ends the connection.
// ReadFailed logs the read error only, never the generic handling line. A frame that fails to
// decode ends the connection, so the good SetHwnd after it is never received. FrameTooLarge's
// prefix is four 0x80 bytes then 0x10 at shift 28: 16 × 2^28 = 4294967296.
INSTANTIATE_TEST_SUITE_P(
    IpcSession, End,
    ::testing::Values(
        EndCase{"ClientClosed",
                {eof()},
                false,
                {" DEBUG glidewarp: ipc EOF received client_id=7\n",
                 " ERROR glidewarp: ipc error while handling connection client_id=7 err=ipc EOF received\n"},
                ""},
        EndCase{"ReadFailed",
                {read_error()},
                false,
                {" ERROR glidewarp: ipc client read error client_id=7 err=The pipe has been ended. (os error 109)\n"},
                "ipc error while handling connection"},
        EndCase{"FrameDoesNotDecode",
                {read(concat({kBadSetHwnd, kSetHwnd1234}))},
                false,
                {" ERROR glidewarp: ipc error parsing protobuf client_id=7 err=failed to decode Protobuf message: "
                 "IpcSetHwnd.value: Ipc.message: invalid varint\n",
                 " ERROR glidewarp: ipc error while handling connection client_id=7 err=error parsing protobuf\n\n"
                 "Caused by:\n    failed to decode Protobuf message: IpcSetHwnd.value: Ipc.message: invalid varint\n"},
                "ipc recv"},
        EndCase{"FrameTooLarge",
                {read(concat({{0x80, 0x80, 0x80, 0x80, 0x10}, Bytes(100, 0x00)}))},
                false,
                {" ERROR glidewarp: ipc error parsing protobuf client_id=7 err=frame too large: declared length "
                 "4294967296 bytes, at most 65536 allowed\n",
                 " ERROR glidewarp: ipc error while handling connection client_id=7 err=error parsing protobuf\n"},
                "ipc recv"},
        EndCase{"ClosedByTheServer",
                {queue(kPing0), closed_by_server()},
                false,
                {" ERROR glidewarp: ipc error while handling connection client_id=7 err=connection closed by the "
                 "server\n"},
                ""},
        EndCase{"WriteFailed",
                {queue(kPing0)},
                true,
                {" ERROR glidewarp: ipc error while handling connection client_id=7 err=No process is on the other "
                 "end of the pipe. (os error 233)\n"},
                ""}),
    [](const auto& info) { return info.param.name; });

// Ten reads of kIpcReadBufferSize zero bytes: each zero byte is a whole frame with no member. Each
// call must keep the connection, and nothing may be left pending.
TEST_F(IpcSessionTest, AStreamOfFramesWithoutMemberDoesNotPileUp) {
    IpcSession session{kClient, {}};
    const Bytes reads(kIpcReadBufferSize, 0x00);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(on_bytes_read(session, reads));
    EXPECT_TRUE(session.pending.empty());
}

// first is ActiveProfileChanged "Default", second an UpdateAvailable without a version. Queued
// frames are written as they are, in the order queued, with a read in between.
TEST_F(IpcSessionTest, QueuedFramesAreWrittenInQueueOrderBetweenReads) {
    const Bytes first = {0x0B, 0x2A, 0x09, 0x0A, 0x07, 0x44, 0x65, 0x66, 0x61, 0x75, 0x6C, 0x74};
    const Bytes second = {0x02, 0x32, 0x00};
    ScriptedStream stream({queue(first), read(kPing0), queue(second), eof()});

    serve_ipc_connection(kClient, stream);

    EXPECT_EQ(stream.written, (std::vector<Frame>{first, second}));
}

}  // namespace
