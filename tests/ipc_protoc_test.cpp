// The hand-written codec against protoc reading proto/ipc.proto: the same bytes both ways.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ipc.h"

using namespace ipc;

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps one member in an Ipc so the case table stays short.
Ipc msg(Message m) { return Ipc{std::move(m)}; }

// One case checked in three directions: our encoding against protoc's, our decoding of protoc's
// bytes, and protoc's decoding of ours.
struct ProtocCase {
    std::string name;
    std::string text;  // as `protoc --decode` prints it
    Ipc ipc;
};
// Makes gtest print only the case name instead of dumping the whole struct.
void PrintTo(const ProtocCase& c, std::ostream* os) { *os << c.name; }

class ProtocAgreement : public testing::TestWithParam<ProtocCase> {
protected:
    // Each test gets its own fresh directory; mkdtemp replaces the XXXXXX in place, and a failed
    // ASSERT stops the test before any protoc call.
    void SetUp() override {
        char dir_template[] = "/tmp/gw-ipc-protoc-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
    }
    // Errors are ignored so a cleanup problem never turns a passing test into a failure.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Runs protoc with `mode` (--encode or --decode) on `input`; gives its standard output.
    std::string protoc(const std::string& mode, const std::string& input) {
        // Both files are rewritten on every call, so one test may call protoc several times.
        const auto in = dir_ / "in";
        const auto out = dir_ / "out";
        // The stream is a temporary, destroyed at the end of this statement, so the input is
        // flushed and closed before protoc reads it.
        std::ofstream(in, std::ios::binary) << input;
        // Single quotes keep paths with spaces intact for the shell; glidewarp.ipc.Ipc is the
        // message type protoc encodes or decodes.
        const std::string command = std::string("'") + GW_PROTOC + "' " + mode + "=glidewarp.ipc.Ipc '--proto_path=" +
                                    GW_PROTO_DIR + "' ipc.proto < '" + in.string() + "' > '" + out.string() + "'";
        // A non-zero exit is recorded as a failure, but the output is still read, so the
        // comparison that follows shows what protoc did print.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream result(out, std::ios::binary);
        // Reads the whole output file, binary-safe, since --encode writes raw protobuf bytes.
        return std::string(std::istreambuf_iterator<char>(result), {});
    }

    std::filesystem::path dir_;
};

// Skips the varint length prefix: it counts bytes while the previous one has its high bit set. For
// 0xCE 0x01 … the prefix is 2 bytes. It expects a non-empty frame with a finished prefix.
Bytes body_of(const Bytes& frame) {
    size_t prefix = 1;
    while (frame[prefix - 1] & 0x80) ++prefix;
    return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(prefix), frame.end());
}

// Writes the body length as a varint, low 7 bits first; 300 gives 0xAC (44 with the continuation
// bit) then 0x02. A zero length still writes one byte, 0x00.
Bytes with_prefix(const std::string& body) {
    Bytes frame;
    for (uint64_t n = body.size(); ; n >>= 7) {
        frame.push_back(static_cast<uint8_t>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
        if (n < 0x80) break;
    }
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// protoc writes a bare message with no length prefix, so only our frame's body is compared.
TEST_P(ProtocAgreement, EncodeGivesProtocsBytes) {
    const std::string expected = protoc("--encode", GetParam().text);
    EXPECT_EQ(body_of(encode_frame(GetParam().ipc)), Bytes(expected.begin(), expected.end()));
}

// Also checks that take_frame consumes the whole frame, leaving the buffer empty.
TEST_P(ProtocAgreement, TakeDecodesProtocsBytes) {
    Bytes buffer = with_prefix(protoc("--encode", GetParam().text));
    const Taken taken = take_frame(buffer);
    ASSERT_TRUE(std::holds_alternative<Frame>(taken));
    EXPECT_EQ(std::get<Frame>(taken).ipc, GetParam().ipc);
    EXPECT_TRUE(buffer.empty());
}

// The text must match protoc's output exactly, formatting and escapes included.
TEST_P(ProtocAgreement, ProtocDecodesOurBytes) {
    const Bytes body = body_of(encode_frame(GetParam().ipc));
    EXPECT_EQ(protoc("--decode", std::string(body.begin(), body.end())), GetParam().text);
}

// 300 characters push the id's length and the member's length above 127, so both need two-byte
// varints.
const std::string kLongId(300, 'x');

// An Ipc with no member encodes to an empty body, and a zero id is not written at all. An absent
// version and an empty one differ: only the empty one appears in protoc's text. int64 minimum
// needs a ten-byte varint. protoc prints non-ASCII bytes as octal escapes and escapes quotes and
// backslashes.
INSTANTIATE_TEST_SUITE_P(
    Ipc, ProtocAgreement,
    testing::Values(
        ProtocCase{"NoMember", "", Ipc{}},
        ProtocCase{"ClientHello", "client_hello {\n}\n", msg(IpcClientHello{})},
        ProtocCase{"ServerHello", "server_hello {\n}\n", msg(IpcServerHello{})},
        ProtocCase{"PingZero", "ping {\n}\n", msg(IpcPing{0})},
        ProtocCase{"Ping", "ping {\n  id: 5\n}\n", msg(IpcPing{5})},
        ProtocCase{"PingMinusOne", "ping {\n  id: -1\n}\n", msg(IpcPing{-1})},
        ProtocCase{"PingMin", "ping {\n  id: -9223372036854775808\n}\n",
                   msg(IpcPing{std::numeric_limits<int64_t>::min()})},
        ProtocCase{"PongMax", "pong {\n  id: 9223372036854775807\n}\n",
                   msg(IpcPong{std::numeric_limits<int64_t>::max()})},
        ProtocCase{"ProfileIdEmpty", "active_profile_changed {\n}\n", msg(IpcActiveProfileChanged{})},
        ProtocCase{"ProfileIdDefault", "active_profile_changed {\n  id: \"Default\"\n}\n",
                   msg(IpcActiveProfileChanged{"Default"})},
        ProtocCase{"ProfileIdNonAscii", "active_profile_changed {\n  id: \"Caf\\303\\251 \\\"q\\\" \\\\ \\342\\234\\223\"\n}\n",
                   msg(IpcActiveProfileChanged{"Caf\xC3\xA9 \"q\" \\ \xE2\x9C\x93"})},
        ProtocCase{"ProfileIdLong", "active_profile_changed {\n  id: \"" + kLongId + "\"\n}\n",
                   msg(IpcActiveProfileChanged{kLongId})},
        ProtocCase{"VersionAbsent", "update_available {\n}\n", msg(IpcUpdateAvailable{})},
        ProtocCase{"VersionEmpty", "update_available {\n  version: \"\"\n}\n", msg(IpcUpdateAvailable{""})},
        ProtocCase{"Version", "update_available {\n  version: \"3.5.0\"\n}\n", msg(IpcUpdateAvailable{"3.5.0"})},
        ProtocCase{"SetHwnd", "set_hwnd {\n  value: 1234\n}\n", msg(IpcSetHwnd{1234})},
        ProtocCase{"SetHwndMax", "set_hwnd {\n  value: 18446744073709551615\n}\n",
                   msg(IpcSetHwnd{std::numeric_limits<uint64_t>::max()})}),
    [](const auto& info) { return info.param.name; });

}  // namespace
