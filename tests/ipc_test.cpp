/*
 * Tests the frame codec. encode_frame writes a varint length prefix and then the protobuf body of
 * an Ipc. take_frame works on the front of a receive buffer: it returns a Frame, NeedMore or an
 * Error and removes the bytes it used up. The cases pin down the exact bytes of each message, how
 * frames are taken when bytes arrive in parts, the 65536-byte bound on a declared length, the text
 * of each decoding error and the text form used in the log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ipc.h"

using namespace ipc;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the left side by value so it can append to it and return it.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes repeated(uint8_t byte, size_t n) { return Bytes(n, byte); }

// Wraps one member in an Ipc.
Ipc msg(Message m) { return Ipc{std::move(m)}; }

// 200 characters force two-byte lengths at all three levels: the id is 200 (0xC8 0x01), the member
// 1 + 2 + 200 = 203 (0xCB 0x01) and the frame 1 + 2 + 203 = 206 (0xCE 0x01).
const std::string kLongId(200, 'x');

// ---- Encoding and taking back whole frames ----

struct FrameCase {
    std::string name;
    Ipc ipc;
    Bytes frame;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Frames : public testing::TestWithParam<FrameCase> {};

// Equal capacity and size show the vector holds no spare room beyond the frame.
TEST_P(Frames, EncodeToExactlyTheseBytesInOneExactAllocation) {
    const auto& c = GetParam();
    const Bytes frame = encode_frame(c.ipc);
    EXPECT_EQ(frame, c.frame);
    EXPECT_EQ(frame.capacity(), frame.size());
}

TEST_P(Frames, TakeGivesTheMessageBackAndLeavesTheNextFrame) {
    const auto& c = GetParam();
    // An unfinished frame after the case's frame: take_frame must stop exactly at the first
    // frame's end and leave these two bytes.
    const Bytes next = {0x02, 0x1A};  // the start of another frame
    Bytes buffer = c.frame + next;
    const Taken taken = take_frame(buffer);
    ASSERT_TRUE(std::holds_alternative<Frame>(taken));
    EXPECT_EQ(std::get<Frame>(taken).ipc, c.ipc);
    EXPECT_EQ(buffer, next);
}

// Member keys are field × 8 + 2, from 0x0A (1) to 0x3A (7). Ping300: 300 is 0xAC 0x02. A negative
// int64 is written as its 64-bit two's complement, so -1 takes ten bytes; the member is then 11
// bytes (0x0B) and the frame 13 (0x0D). An empty profile id is omitted like a zero, whereas a
// present but empty version is written as key 0x0A with length 0.
INSTANTIATE_TEST_SUITE_P(
    Ipc, Frames,
    testing::Values(
        FrameCase{"NoMember", Ipc{}, {0x00}},
        FrameCase{"ClientHello", msg(IpcClientHello{}), {0x02, 0x0A, 0x00}},
        FrameCase{"ServerHello", msg(IpcServerHello{}), {0x02, 0x12, 0x00}},
        FrameCase{"PingZero", msg(IpcPing{0}), {0x02, 0x1A, 0x00}},
        FrameCase{"PingOne", msg(IpcPing{1}), {0x04, 0x1A, 0x02, 0x08, 0x01}},
        FrameCase{"Ping300", msg(IpcPing{300}), {0x05, 0x1A, 0x03, 0x08, 0xAC, 0x02}},
        FrameCase{"PingMinusOneTakesTenBytes",
                  msg(IpcPing{-1}),
                  {0x0D, 0x1A, 0x0B, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        FrameCase{"PingMin",
                  msg(IpcPing{std::numeric_limits<int64_t>::min()}),
                  {0x0D, 0x1A, 0x0B, 0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        FrameCase{"PongMax",
                  msg(IpcPong{std::numeric_limits<int64_t>::max()}),
                  {0x0C, 0x22, 0x0A, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        FrameCase{"ActiveProfileChangedDefault",
                  msg(IpcActiveProfileChanged{"Default"}),
                  {0x0B, 0x2A, 0x09, 0x0A, 0x07, 0x44, 0x65, 0x66, 0x61, 0x75, 0x6C, 0x74}},
        FrameCase{"ActiveProfileChangedEmpty", msg(IpcActiveProfileChanged{""}), {0x02, 0x2A, 0x00}},
        FrameCase{"ActiveProfileChangedLongHasTwoByteLengths",
                  msg(IpcActiveProfileChanged{kLongId}),
                  Bytes{0xCE, 0x01, 0x2A, 0xCB, 0x01, 0x0A, 0xC8, 0x01} + text_bytes(kLongId)},
        FrameCase{"UpdateAvailableAbsent", msg(IpcUpdateAvailable{std::nullopt}), {0x02, 0x32, 0x00}},
        FrameCase{"UpdateAvailablePresent",
                  msg(IpcUpdateAvailable{"3.5.0"}),
                  {0x09, 0x32, 0x07, 0x0A, 0x05, 0x33, 0x2E, 0x35, 0x2E, 0x30}},
        FrameCase{"UpdateAvailablePresentButEmpty", msg(IpcUpdateAvailable{""}), {0x04, 0x32, 0x02, 0x0A, 0x00}},
        FrameCase{"SetHwnd1234", msg(IpcSetHwnd{1234}), {0x05, 0x3A, 0x03, 0x08, 0xD2, 0x09}},
        FrameCase{"SetHwndMax",
                  msg(IpcSetHwnd{std::numeric_limits<uint64_t>::max()}),
                  {0x0D, 0x3A, 0x0B, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}),
    [](const auto& info) { return info.param.name; });

// ---- Extraction from a receive buffer, step by step ----

struct Expect {
    // kind decides which of the other two fields is compared.
    enum Kind { NeedMore, Frame, Error } kind;
    Ipc ipc;
    std::string error;
};
// Short builders for the expected result of one call.
Expect need_more() { return {Expect::NeedMore, {}, {}}; }
Expect frame(Ipc ipc) { return {Expect::Frame, std::move(ipc), {}}; }
Expect error(std::string text) { return {Expect::Error, {}, std::move(text)}; }

// Steps run in order against one buffer that persists between calls.
struct Step {
    Bytes append;  // bytes that arrive before this call
    Expect expect;
    Bytes left;  // the buffer after the call
};

struct TakeCase {
    std::string name;
    std::vector<Step> steps;
};
void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class Take : public testing::TestWithParam<TakeCase> {};

// The buffer is compared after every call, so the bytes each result consumes are checked,
// including when nothing is consumed on NeedMore.
TEST_P(Take, FollowsTheExtractionRules) {
    Bytes buffer;
    int call = 0;
    for (const Step& step : GetParam().steps) {
        // Labels any failure with the number of the call that produced it.
        SCOPED_TRACE("call " + std::to_string(++call));
        buffer.insert(buffer.end(), step.append.begin(), step.append.end());
        const Taken taken = take_frame(buffer);
        switch (step.expect.kind) {
            case Expect::NeedMore: EXPECT_TRUE(std::holds_alternative<NeedMore>(taken)); break;
            case Expect::Frame:
                // On a mismatch, text_form prints the message that was actually decoded.
                if (const auto* f = std::get_if<Frame>(&taken)) {
                    EXPECT_EQ(f->ipc, step.expect.ipc) << text_form(f->ipc);
                } else {
                    ADD_FAILURE() << "expected a frame";
                }
                break;
            case Expect::Error:
                if (const auto* e = std::get_if<ipc::Error>(&taken)) {
                    EXPECT_EQ(e->report.message(), step.expect.error);
                } else {
                    ADD_FAILURE() << "expected an error";
                }
                break;
        }
        EXPECT_EQ(buffer, step.left);
    }
}

// A frame put after another shows that the first frame's result leaves the one after it intact.
const Bytes kPing1 = {0x04, 0x1A, 0x02, 0x08, 0x01};
const Bytes kSetHwnd1234 = {0x05, 0x3A, 0x03, 0x08, 0xD2, 0x09};

// The error text when the prefix's varint does not fit in 64 bits.
const std::string kPrefixBeyond64Bits =
    "frame too large: declared length does not fit in 64 bits, at most 65536 allowed";

// A group of unknown field 9 (start 0x4B, end 0x4C) nested `depth` times.
Bytes nested_groups(size_t depth) { return repeated(0x4B, depth) + repeated(0x4C, depth); }

// NeedMore leaves the buffer untouched. A frame with no member is consumed alone, and a badly
// decoded frame is dropped while the next one is kept. Decoding merges: the last member field
// picks the member, a repeated member merges into it and a later scalar replaces an earlier one.
// 0xC6 0x01 is 198, the bytes of 99 nested groups, which are still skipped; 100 fail in
// DecodeErrors. 0x80 0x80 0x04 is 4 × 2^14 = 65536, the largest length allowed. 0x81 0x80 0x04 is
// 65537, refused on its prefix alone. Nine 0xFF then 0x01 is 2^64 − 1.
INSTANTIATE_TEST_SUITE_P(
    Ipc, Take,
    testing::Values(
        TakeCase{"EmptyBuffer", {{{}, need_more(), {}}}},
        TakeCase{"PrefixAlone", {{{0x1A}, need_more(), {0x1A}}}},
        TakeCase{"UnfinishedPrefix", {{{0x80}, need_more(), {0x80}}}},
        TakeCase{"FrameArrivesInTwoParts",
                 {{{0x02, 0x1A}, need_more(), {0x02, 0x1A}}, {{0x00}, frame(msg(IpcPing{0})), {}}}},
        TakeCase{"TwoFramesOneByOne",
                 {{kPing1 + kSetHwnd1234, frame(msg(IpcPing{1})), kSetHwnd1234},
                  {{}, frame(msg(IpcSetHwnd{1234})), {}}}},
        TakeCase{"FrameWithoutMemberIsConsumedAlone",
                 {{Bytes{0x00} + kPing1, frame(Ipc{}), kPing1}, {{}, frame(msg(IpcPing{1})), {}}}},
        TakeCase{"BadFrameIsDroppedAndTheNextOneParsed",
                 {{{0x03, 0x3A, 0x05, 0x08, 0x02, 0x1A, 0x00},
                   error("failed to decode Protobuf message: Ipc.message: buffer underflow"),
                   {0x02, 0x1A, 0x00}},
                  {{}, frame(msg(IpcPing{0})), {}}}},
        TakeCase{"LastMemberFieldDecides",
                 {{{0x07, 0x0A, 0x00, 0x3A, 0x03, 0x08, 0xD2, 0x09}, frame(msg(IpcSetHwnd{1234})), {}}}},
        TakeCase{"SameMemberAgainMergesIntoIt",
                 {{{0x06, 0x1A, 0x02, 0x08, 0x05, 0x1A, 0x00}, frame(msg(IpcPing{5})), {}}}},
        TakeCase{"LaterFieldValueReplacesEarlier",
                 {{{0x06, 0x1A, 0x04, 0x08, 0x05, 0x08, 0x07}, frame(msg(IpcPing{7})), {}}}},
        TakeCase{"OtherMemberStartsFresh",
                 {{{0x06, 0x1A, 0x02, 0x08, 0x05, 0x22, 0x00}, frame(msg(IpcPong{0})), {}}}},
        TakeCase{"PresentVersionSurvivesAnEmptyMerge",
                 {{{0x06, 0x32, 0x02, 0x0A, 0x00, 0x32, 0x00}, frame(msg(IpcUpdateAvailable{""})), {}}}},
        TakeCase{"UnknownFieldsAreSkipped",
                 {{{0x06, 0x48, 0x05, 0x1A, 0x02, 0x08, 0x01}, frame(msg(IpcPing{1})), {}}}},
        TakeCase{"UnknownFieldsOfEveryWireTypeInsideAMember",
                 {{{0x1B, 0x1A, 0x19,
                    0x10, 0x07,                                            // 2: varint
                    0x19, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 3: 64-bit
                    0x25, 0x01, 0x02, 0x03, 0x04,                          // 4: 32-bit
                    0x2A, 0x01, 0x00,                                      // 5: length-delimited
                    0x33, 0x08, 0x01, 0x34,                                // 6: group holding a field
                    0x08, 0x03},
                   frame(msg(IpcPing{3})),
                   {}}}},
        TakeCase{"DeeplyNestedUnknownGroupsAreSkipped",
                 {{Bytes{0xC6, 0x01} + nested_groups(99), frame(Ipc{}), {}}}},
        TakeCase{"OverlongPrefixDoesNotFrameTheMessage",
                 {{{0x82, 0x00}, need_more(), {0x82, 0x00}},
                  {{0x1A, 0x00}, error("failed to decode Protobuf message: buffer underflow"), {0x00}},
                  {{}, frame(Ipc{}), {}}}},
        TakeCase{"TenByteZeroPrefixFramesOneByte",
                 {{repeated(0x80, 9) + Bytes{0x00},
                   error("failed to decode Protobuf message: invalid varint"),
                   repeated(0x80, 8) + Bytes{0x00}}}},
        TakeCase{"UnfinishedPrefixWaitsForItsTenthByte",
                 {{repeated(0xFF, 9), need_more(), repeated(0xFF, 9)},
                  {{0xFF, 0xFF}, error(kPrefixBeyond64Bits), {}}}},
        TakeCase{"PrefixBeyond64Bits", {{repeated(0xFF, 9) + Bytes{0x02, 0x00}, error(kPrefixBeyond64Bits), {}}}},
        TakeCase{"PrefixOfLargestLength",
                 {{repeated(0xFF, 9) + Bytes{0x01, 0x00},
                   error("frame too large: declared length 18446744073709551615 bytes, at most 65536 allowed"),
                   {}}}},
        TakeCase{"FrameOfTheLargestLengthAllowedWaitsForItsBytes",
                 {{Bytes{0x80, 0x80, 0x04} + repeated(0x00, 100), need_more(),
                   Bytes{0x80, 0x80, 0x04} + repeated(0x00, 100)}}},
        // Refused on its prefix alone, and whatever came with it goes too: the stream
        // cannot be followed past such a frame.
        TakeCase{"LengthJustAboveTheBound",
                 {{{0x81, 0x80, 0x04},
                   error("frame too large: declared length 65537 bytes, at most 65536 allowed"),
                   {}}}},
        TakeCase{"FourGigabyteFrame",
                 {{Bytes{0x80, 0x80, 0x80, 0x80, 0x10} + repeated(0x00, 8192),
                   error("frame too large: declared length 4294967296 bytes, at most 65536 allowed"),
                   {}},
                  {repeated(0x00, 8192), frame(Ipc{}), repeated(0x00, 8191)}}}),
    [](const auto& info) { return info.param.name; });

// ---- The bound on a frame's declared length ----

// An ActiveProfileChanged whose id makes the frame's body `body` bytes long (3-byte lengths).
Ipc profile_of_body_size(size_t body) { return msg(IpcActiveProfileChanged{std::string(body - 8, 'x')}); }

// The body is 8 bytes of keys and 3-byte lengths plus the id; a length of 65536 needs a 3-byte
// prefix (0x80 0x80 0x04), hence the frame's size.
TEST(FrameBound, AFrameOfTheLargestLengthIsTakenAndOneByteMoreIsRefused) {
    Bytes largest = encode_frame(profile_of_body_size(kMaxFrameSize));
    ASSERT_EQ(largest.size(), kMaxFrameSize + 3);
    const Taken taken = take_frame(largest);
    ASSERT_TRUE(std::holds_alternative<Frame>(taken));
    EXPECT_EQ(std::get<Frame>(taken).ipc, profile_of_body_size(kMaxFrameSize));

    // One more id byte makes the declared length 65537, just above the bound.
    Bytes over = encode_frame(profile_of_body_size(kMaxFrameSize + 1));
    const Taken refused = take_frame(over);
    ASSERT_TRUE(std::holds_alternative<ipc::Error>(refused));
    EXPECT_EQ(std::get<ipc::Error>(refused).report.message(),
              "frame too large: declared length 65537 bytes, at most 65536 allowed");
    // A frame refused on its declared length is removed whole, body included.
    EXPECT_TRUE(over.empty());
}

// ---- Decoding errors: the frame is dropped, the next one stays ----

struct DecodeErrorCase {
    // text is the error after the fixed "failed to decode Protobuf message: " start.
    std::string name;
    Bytes frame;
    std::string text;
};
void PrintTo(const DecodeErrorCase& c, std::ostream* os) { *os << c.name; }

class DecodeErrors : public testing::TestWithParam<DecodeErrorCase> {};

// A valid Ping after the bad frame shows that the error consumes exactly the bad frame and nothing
// after it.
TEST_P(DecodeErrors, ReportTheTextAndDropTheFrame) {
    const auto& c = GetParam();
    Bytes buffer = c.frame + kPing1;
    const Taken taken = take_frame(buffer);
    const auto* e = std::get_if<ipc::Error>(&taken);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->report.message(), "failed to decode Protobuf message: " + c.text);
    EXPECT_EQ(buffer, kPing1);
}

// Errors inside a member name the field path, innermost first, then Ipc.message; errors at the top
// level carry no path. 0x0F is field 1 with wire type 7, 0x00 is tag 0, and four 0x80 bytes then
// 0x10 make a key of 2^32. A surrogate, an overlong encoding and a 0xFF byte are each rejected as
// not UTF-8. A hundred nested groups reach the recursion limit, where 99 did not.
INSTANTIATE_TEST_SUITE_P(
    Ipc, DecodeErrors,
    testing::Values(
        DecodeErrorCase{"ValueSentLengthDelimited",
                        {0x05, 0x3A, 0x03, 0x0A, 0x01, 0x00},
                        "IpcSetHwnd.value: Ipc.message: invalid wire type: LengthDelimited (expected Varint)"},
        DecodeErrorCase{"MemberSentAsVarint",
                        {0x02, 0x18, 0x05},
                        "Ipc.message: invalid wire type: Varint (expected LengthDelimited)"},
        DecodeErrorCase{"PingIdSent64Bit",
                        {0x0B, 0x1A, 0x09, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                        "IpcPing.id: Ipc.message: invalid wire type: SixtyFourBit (expected Varint)"},
        DecodeErrorCase{"PongIdSent32Bit",
                        {0x07, 0x22, 0x05, 0x0D, 0x01, 0x00, 0x00, 0x00},
                        "IpcPong.id: Ipc.message: invalid wire type: ThirtyTwoBit (expected Varint)"},
        DecodeErrorCase{"ProfileIdSentAsVarint",
                        {0x04, 0x2A, 0x02, 0x08, 0x01},
                        "IpcActiveProfileChanged.id: Ipc.message: invalid wire type: Varint (expected LengthDelimited)"},
        DecodeErrorCase{"VersionSentAsGroup",
                        {0x03, 0x32, 0x01, 0x0B},
                        "IpcUpdateAvailable.version: Ipc.message: invalid wire type: StartGroup (expected LengthDelimited)"},
        DecodeErrorCase{"VersionNotUtf8",
                        {0x05, 0x32, 0x03, 0x0A, 0x01, 0xFF},
                        "IpcUpdateAvailable.version: Ipc.message: invalid string value: data is not UTF-8 encoded"},
        DecodeErrorCase{"ProfileIdIsASurrogate",
                        {0x07, 0x2A, 0x05, 0x0A, 0x03, 0xED, 0xA0, 0x80},
                        "IpcActiveProfileChanged.id: Ipc.message: invalid string value: data is not UTF-8 encoded"},
        DecodeErrorCase{"ProfileIdOverlong",
                        {0x06, 0x2A, 0x04, 0x0A, 0x02, 0xC0, 0xAF},
                        "IpcActiveProfileChanged.id: Ipc.message: invalid string value: data is not UTF-8 encoded"},
        DecodeErrorCase{"ProfileIdLongerThanTheFrame",
                        {0x04, 0x2A, 0x02, 0x0A, 0x05},
                        "IpcActiveProfileChanged.id: Ipc.message: buffer underflow"},
        DecodeErrorCase{"ValueWiderThan64Bits",
                        {0x0D, 0x3A, 0x0B, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
                        "IpcSetHwnd.value: Ipc.message: invalid varint"},
        DecodeErrorCase{"MemberClaimsMoreThanTheFrame", {0x03, 0x3A, 0x05, 0x08}, "Ipc.message: buffer underflow"},
        DecodeErrorCase{"ValueMissing", {0x03, 0x3A, 0x01, 0x08}, "IpcSetHwnd.value: Ipc.message: invalid varint"},
        DecodeErrorCase{"ValueReadPastTheMemberEnd",
                        {0x04, 0x3A, 0x01, 0x08, 0x05},
                        "Ipc.message: delimited length exceeded"},
        DecodeErrorCase{"UnknownFieldPastTheMemberEnd",
                        {0x09, 0x1A, 0x02, 0x12, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00},
                        "Ipc.message: delimited length exceeded"},
        DecodeErrorCase{"WireTypeSeven", {0x01, 0x0F}, "invalid wire type value: 7"},
        DecodeErrorCase{"WireTypeSixInsideAMember", {0x03, 0x1A, 0x01, 0x0E}, "Ipc.message: invalid wire type value: 6"},
        DecodeErrorCase{"TagZero", {0x01, 0x00}, "invalid tag value: 0"},
        DecodeErrorCase{"KeyAbove32Bits", {0x05, 0x80, 0x80, 0x80, 0x80, 0x10}, "invalid key value: 4294967296"},
        DecodeErrorCase{"KeyUnfinished", {0x01, 0x80}, "invalid varint"},
        DecodeErrorCase{"UnknownFieldShort", {0x03, 0x49, 0x00, 0x00}, "buffer underflow"},
        DecodeErrorCase{"EndGroupWithoutStart", {0x01, 0x4C}, "unexpected end group tag"},
        DecodeErrorCase{"GroupClosedByAnotherField", {0x02, 0x4B, 0x54}, "unexpected end group tag"},
        DecodeErrorCase{"GroupNeverClosed", {0x01, 0x4B}, "invalid varint"},
        DecodeErrorCase{"GroupsNestedTooDeep", Bytes{0x64} + repeated(0x4B, 100), "recursion limit reached"}),
    [](const auto& info) { return info.param.name; });

// ---- Text form for the log ----

struct TextCase {
    // message is a bare member, without the Ipc around it.
    std::string name;
    Message message;
    std::string text;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextForm : public testing::TestWithParam<TextCase> {};

// Strings are quoted with quotes, backslashes and newlines escaped; an optional version prints as
// None or Some(...).
TEST_P(TextForm, NamesTheMemberAndItsField) {
    EXPECT_EQ(text_form(GetParam().message), GetParam().text);
}

// An empty version still prints as Some(""), keeping it apart from an absent one.
INSTANTIATE_TEST_SUITE_P(
    Ipc, TextForm,
    testing::Values(
        TextCase{"ClientHello", IpcClientHello{}, "ClientHello(IpcClientHello)"},
        TextCase{"ServerHello", IpcServerHello{}, "ServerHello(IpcServerHello)"},
        TextCase{"Ping", IpcPing{5}, "Ping(IpcPing { id: 5 })"},
        TextCase{"PingMin", IpcPing{std::numeric_limits<int64_t>::min()},
                 "Ping(IpcPing { id: -9223372036854775808 })"},
        TextCase{"Pong", IpcPong{-1}, "Pong(IpcPong { id: -1 })"},
        TextCase{"ActiveProfileChanged", IpcActiveProfileChanged{"Default"},
                 R"(ActiveProfileChanged(IpcActiveProfileChanged { id: "Default" }))"},
        TextCase{"ActiveProfileChangedEscaped", IpcActiveProfileChanged{"a\"b\\c\nd"},
                 R"(ActiveProfileChanged(IpcActiveProfileChanged { id: "a\"b\\c\nd" }))"},
        TextCase{"UpdateAvailableNone", IpcUpdateAvailable{}, "UpdateAvailable(IpcUpdateAvailable { version: None })"},
        TextCase{"UpdateAvailableSome", IpcUpdateAvailable{"3.5.0"},
                 R"(UpdateAvailable(IpcUpdateAvailable { version: Some("3.5.0") }))"},
        TextCase{"UpdateAvailableEmpty", IpcUpdateAvailable{""},
                 R"(UpdateAvailable(IpcUpdateAvailable { version: Some("") }))"},
        TextCase{"SetHwnd", IpcSetHwnd{1234}, "SetHwnd(IpcSetHwnd { value: 1234 })"},
        TextCase{"SetHwndMax", IpcSetHwnd{std::numeric_limits<uint64_t>::max()},
                 "SetHwnd(IpcSetHwnd { value: 18446744073709551615 })"}),
    [](const auto& info) { return info.param.name; });

// Only the whole Ipc adds the outer "Ipc { message: … }" with None or Some; a bare member prints
// without it.
TEST(IpcTextForm, WrapsTheMessageInNoneOrSome) {
    EXPECT_EQ(text_form(Ipc{}), "Ipc { message: None }");
    EXPECT_EQ(text_form(msg(IpcPing{5})), "Ipc { message: Some(Ping(IpcPing { id: 5 })) }");
}

}  // namespace
