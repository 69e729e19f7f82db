/*
 * Tests the binary stats record: encoding to bytes, decoding back, and the meta.bin file that save
 * writes and load reads beside the configuration. Encoding leaves out zero fields, so an empty
 * record gives no bytes. Decoding accepts fields in any order, keeps the last value of a repeated
 * field and skips unknown fields. load adds checks that decode lacks: a 16-byte client id, a
 * finite running time and a file of at most 4096 bytes. MetaFile tests run under a temporary home
 * and count the folder's entries to show that save leaves no temporary file.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>

#include "cfg.h"
#include "os.h"
#include "stats/stats.h"
#include "temp_home.h"

using stats::Stats;
using testing_support::read_bytes;
using testing_support::TempHome;
using testing_support::write_bytes;

namespace {

// "08 01 12" -> the three bytes.
std::string hex(std::string_view text) {
    // Each step skips spaces or reads two hex digits, so every byte must be written as a pair.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

const std::string kClientId = hex("01 8F 3A 2B 4C 5D 6E 7F 80 91 A2 B3 C4 D5 E6 F7");

// The record in field order: version, client_id, boot_count, total_running_time_sec, and the
// counts of profiles, triggers, window-title, binary-path and binary-name triggers, switches.
Stats record(uint32_t version, std::string client_id, uint64_t boot_count, double running_time = 0.0,
             std::array<uint64_t, 6> counts = {}) {
    return Stats{version, std::move(client_id), boot_count, running_time, counts[0], counts[1],
                 counts[2], counts[3], counts[4], counts[5]};
}

struct EncodeCase {
    const char* name;
    Stats stats;
    std::string bytes;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, WritesTheExactBytesAndDecodesBack) {
    const EncodeCase& c = GetParam();
    // The exact bytes are pinned, and decoding them must give the same record back.
    EXPECT_EQ(stats::encode(c.stats), c.bytes);
    auto back = stats::decode(c.bytes);
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_EQ(*back, c.stats);
}

// A -0.0 running time is written like 0.0, as nothing. UINT64_MAX takes a ten-byte varint.
INSTANTIATE_TEST_SUITE_P(Cases, Encode, ::testing::Values(
    EncodeCase{"Empty", Stats{}, ""},
    EncodeCase{"FirstStart", record(1, kClientId, 1),
               hex("08 01 12 10") + kClientId + hex("18 01")},
    EncodeCase{"RunningTime", record(0, "", 0, 60.5), hex("21 00 00 00 00 00 40 4E 40")},
    EncodeCase{"NegativeZeroIsLeftOut", record(0, "", 0, -0.0), ""},
    EncodeCase{"Counts", record(0, "", 0, 0.0, {2, 2, 1, 0, 1, 0}), hex("28 02 30 02 38 01 48 01")},
    EncodeCase{"MultiByteVarints", record(0, "", 300, 0.0, {0, 0, 0, 0, 0, UINT64_MAX}),
               hex("18 AC 02 50 FF FF FF FF FF FF FF FF FF 01")},
    EncodeCase{"EveryField",
               record(2, kClientId, 3, 1.0, {4, 5, 6, 7, 8, 9}),
               hex("08 02 12 10") + kClientId +
                   hex("18 03 21 00 00 00 00 00 00 F0 3F 28 04 30 05 38 06 40 07 48 08 50 09")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encode, WritesNaNRunningTime) {
    // NaN is still written as one key byte and eight value bytes. It is checked with isnan, since
    // NaN never equals itself.
    const std::string bytes = stats::encode(record(0, "", 0, std::numeric_limits<double>::quiet_NaN()));
    ASSERT_EQ(bytes.size(), 9u);
    EXPECT_EQ(bytes[0], '\x21');
    EXPECT_TRUE(std::isnan(stats::decode(bytes)->total_running_time_sec));
}

TEST(Decode, TakesAnyOrderKeepsTheLastValueAndSkipsUnknownFields) {
    const std::string bytes =
        hex("18 05") +                          // boot_count 5, overwritten below
        hex("58 96 01") +                       // 11: varint
        hex("61 01 02 03 04 05 06 07 08") +     // 12: 64-bit
        hex("6A 03 61 62 63") +                 // 13: length-delimited
        hex("75 01 02 03 04") +                 // 14: 32-bit
        hex("7B 08 01 83 01 08 02 84 01 7C") +  // 15: group holding a varint and a nested group 16
        hex("A0 06 01") +                       // 100: a two-byte key
        hex("12 02 AA BB 12 01 CC") +           // client_id twice: the last wins
        hex("08 07 18 07");                     // a version other than 1 is read as stored
    auto s = stats::decode(bytes);
    ASSERT_TRUE(s) << s.error().debug();
    // Only the three known fields survive; every unknown field is dropped.
    EXPECT_EQ(*s, record(7, hex("CC"), 7));
}

TEST(Decode, KeepsTheLow32BitsOfAnOversizedVersion) {
    auto s = stats::decode(hex("08 81 80 80 80 10"));  // 2^32 + 1
    ASSERT_TRUE(s);
    // version is 32 bits wide, so 2^32 + 1 keeps only 1 instead of failing.
    EXPECT_EQ(s->version, 1u);
}

struct BadCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class DecodeFails : public ::testing::TestWithParam<BadCase> {};

TEST_P(DecodeFails, WithOneMessage) {
    auto s = stats::decode(GetParam().bytes);
    ASSERT_FALSE(s);
    // Each failure is a single message with no outer context.
    ASSERT_EQ(s.error().chain.size(), 1u);
    EXPECT_FALSE(s.error().message().empty());
}

// The cases cover truncation anywhere, over-long or overflowing varints, known fields with the
// wrong wire type, wire type six, field number zero, and unpaired group markers.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeFails, ::testing::Values(
    BadCase{"KeyWithoutValue", hex("08 01 18")},
    BadCase{"VarintCutShort", hex("18 96")},
    BadCase{"VarintOfElevenBytes", hex("18 FF FF FF FF FF FF FF FF FF FF 01")},
    BadCase{"VarintOverflowingTheTenthByte", hex("18 FF FF FF FF FF FF FF FF FF 02")},
    BadCase{"ClientIdCutShort", hex("12 10 01 02 03")},
    BadCase{"RunningTimeCutShort", hex("21 00 00 00 00 00 40")},
    BadCase{"UnknownLengthBeyondTheEnd", hex("6A 05 61")},
    BadCase{"UnknownFixed32CutShort", hex("75 01 02")},
    BadCase{"VersionAsLengthDelimited", hex("0A 01 01")},
    BadCase{"BootCountAsFixed64", hex("19 00 00 00 00 00 00 00 00")},
    BadCase{"RunningTimeAsVarint", hex("20 01")},
    BadCase{"ClientIdAsVarint", hex("10 01")},
    BadCase{"WireTypeSix", hex("5E 00")},
    BadCase{"FieldNumberZero", hex("00 00")},
    BadCase{"EndGroupWithoutStart", hex("7C")},
    BadCase{"UnclosedGroup", hex("7B 08 01")},
    BadCase{"GroupClosedByAnotherNumber", hex("7B 84 01")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decode, RejectsGroupsNestedBeyondAnyReason) {
    std::string bytes;
    // There are 100000 start-group markers with no ends, and decoding must end in an error.
    for (int i = 0; i < 100000; ++i) bytes += hex("7B");
    EXPECT_FALSE(stats::decode(bytes));
}

class MetaFile : public ::testing::Test {
protected:
    TempHome home;
    std::filesystem::path folder() const { return home.roaming() / "glidewarp" / "config"; }
    std::filesystem::path file() const { return folder() / "meta.bin"; }
    // The folder exists before each test, so only meta.bin's presence varies.
    void SetUp() override { std::filesystem::create_directories(folder()); }
    size_t entries() const {
        size_t n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder())) ++n;
        return n;
    }
};

TEST_F(MetaFile, LivesNextToTheConfigurationFile) {
    EXPECT_EQ(stats::file_path(), file());
    EXPECT_EQ(stats::file_path().parent_path(), cfg::config_dir());
}

TEST_F(MetaFile, SavedRecordLoadsBackAndLeavesOnlyTheFile) {
    write_bytes(file(), std::string(200, 'x'));  // longer than the new content: replaced whole
    const Stats s = record(1, kClientId, 4, 3600.25, {2, 3, 1, 1, 1, 17});
    ASSERT_TRUE(stats::save(s));
    // The file must hold exactly the encoding, with none of the 200 old bytes left past its end.
    // One entry means no temporary file remains.
    EXPECT_EQ(read_bytes(file()), stats::encode(s));
    auto back = stats::load();
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_EQ(*back, s);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(MetaFile, UnknownFieldsLoadAndAreGoneAfterTheNextSave) {
    write_bytes(file(), hex("08 01 6A 03 61 62 63 18 02"));
    auto s = stats::load();
    ASSERT_TRUE(s) << s.error().debug();
    EXPECT_EQ(*s, record(1, "", 2));
    ASSERT_TRUE(stats::save(*s));
    // Only the two known fields are written back; the unknown one is gone.
    EXPECT_EQ(read_bytes(file()), hex("08 01 18 02"));
}

TEST_F(MetaFile, MissingFileGivesTheBareIoError) {
    auto s = stats::load();
    ASSERT_FALSE(s);
    ASSERT_EQ(s.error().chain.size(), 1u);
    // load must return the bare I/O text that os::read_file gives for this path with a 4096-byte
    // limit.
    EXPECT_EQ(s.error().message(), os::read_file(file(), 4096).error().io.text);
}

TEST_F(MetaFile, TruncatedFileFailsToLoad) {
    const std::string whole = stats::encode(record(1, kClientId, 1));
    // Ten bytes stop inside the 16-byte client id, which needs the first 20.
    write_bytes(file(), whole.substr(0, 10));
    auto s = stats::load();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().chain.size(), 1u);
}

std::string running_time(double seconds) {
    std::string out = hex("21");
    uint64_t bits = std::bit_cast<uint64_t>(seconds);
    // The key byte is followed by the double's bits, least significant byte first.
    for (int i = 0; i < 8; ++i, bits >>= 8) out.push_back(static_cast<char>(bits & 0xFF));
    return out;
}

// Well-formed messages that no daemon writes: trusting them would keep a huge identifier
// forever, or a running time that no addition repairs.
class UntrustedFile : public MetaFile, public ::testing::WithParamInterface<BadCase> {};

TEST_P(UntrustedFile, IsUnreadable) {
    // Each case must decode, so the refusal comes from load's own checks.
    ASSERT_TRUE(stats::decode(GetParam().bytes)) << "a valid message";
    write_bytes(file(), GetParam().bytes);
    auto s = stats::load();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().chain.size(), 1u);
}

// 22 bytes: 4 leading bytes, the 16-byte client id and 2 trailing bytes.
const std::string kFirstStart = hex("08 01 12 10") + kClientId + hex("18 01");

// The last case adds a 3-byte unknown-field header and 4072 bytes for 4097 in all, one over the
// limit.
INSTANTIATE_TEST_SUITE_P(Cases, UntrustedFile, ::testing::Values(
    BadCase{"ClientIdOf15Bytes", hex("08 01 12 0F") + kClientId.substr(1)},
    BadCase{"ClientIdOf17Bytes", hex("08 01 12 11 00") + kClientId},
    BadCase{"ClientIdOf100Kilobytes", hex("08 01 12 A0 8D 06") + std::string(100000, 'x')},
    BadCase{"NaNRunningTime", kFirstStart + running_time(std::numeric_limits<double>::quiet_NaN())},
    BadCase{"InfiniteRunningTime", kFirstStart + running_time(std::numeric_limits<double>::infinity())},
    BadCase{"NegativeInfiniteRunningTime", kFirstStart + running_time(-std::numeric_limits<double>::infinity())},
    BadCase{"OverFourKibibytes", kFirstStart + hex("6A E8 1F") + std::string(4072, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetaFile, AFileOfFourKibibytesLoads) {
    // 22 + 3 + 4071 = 4096 bytes, exactly the limit; the unknown field is skipped.
    const std::string bytes = kFirstStart + hex("6A E7 1F") + std::string(4071, 'x');
    ASSERT_EQ(bytes.size(), 4096u);
    write_bytes(file(), bytes);
    auto s = stats::load();
    ASSERT_TRUE(s) << s.error().debug();
    EXPECT_EQ(*s, record(1, kClientId, 1));
}

TEST_F(MetaFile, FailedSaveReportsTheIoErrorAndLeavesNoTemporaryFile) {
    // A nonempty directory sits where meta.bin should go, so save fails. The folder must then hold
    // only that directory.
    std::filesystem::create_directories(file() / "in-the-way");
    auto s = stats::save(record(1, "", 0));
    ASSERT_FALSE(s);
    ASSERT_EQ(s.error().chain.size(), 1u);
    EXPECT_FALSE(s.error().message().empty());
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
