// The native layer's decisions on plain data: raw-input records, registration requests,
// foreground snapshots, the process filter's name test and the monitor hit test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "raw_input_records.h"
#include "win_gui/raw_input_record.h"
#include "win_gui/watch_logic.h"

namespace {

using raw_input::Record;

// Windows virtual-key codes for left Control, right Control and the A key.
constexpr uint16_t kVkLControl = 0xA2;
constexpr uint16_t kVkRControl = 0xA3;
constexpr uint16_t kVkA = 0x41;

// The parts of a US keyboard's map that matter here, as MapVirtualKeyW gives them.
uint32_t fake_map(uint32_t code, uint32_t map_type) {
    // A scan code with an E0 prefix is written with 0xE0 in its high byte, as in 0xE01D for right
    // Control. Any code or map type not listed returns 0.
    if (map_type == raw_input::kMapVkToVscEx) {
        switch (code) {
            case kVkLControl: return 0x1D;
            case kVkRControl: return 0xE01D;
            case kVkA: return 0x1E;
        }
    } else if (map_type == raw_input::kMapVscToVkEx) {
        switch (code) {
            case 0x1D: return kVkLControl;
            case 0xE01D: return kVkRControl;
            case 0x1E: return kVkA;
            case 0xE11D: return 0x13;  // Pause
        }
    }
    return 0;
}


// Short names for the keyboard flag bits used in the record cases below.
constexpr uint16_t kE0 = raw_input::kKeyE0, kE1 = raw_input::kKeyE1, kBreak = raw_input::kKeyBreak;

// sum is the expected total horizontal movement over all records; right_ctrl_downs is how many
// records should count as right Control presses.
struct RecordCase {
    const char* name;
    std::vector<Record> records;
    int64_t sum;
    int right_ctrl_downs;
};

class RawInputRecords : public testing::TestWithParam<RecordCase> {};

// dx is added up in 64 bits, so cases whose totals pass the 32-bit range are checked exactly.
TEST_P(RawInputRecords, SumAndRightCtrlPresses) {
    int64_t sum = 0;
    int downs = 0;
    for (const Record& r : GetParam().records) {
        const raw_input::Effect e = raw_input::handle_record(r, fake_map);
        sum += e.dx;
        downs += e.right_ctrl_down;
    }
    EXPECT_EQ(sum, GetParam().sum);
    EXPECT_EQ(downs, GetParam().right_ctrl_downs);
}

// Mouse records add their x movement only when their flags are 0. Right Control needs the E0 flag
// without the break bit, or a make code of 0 whose vkey resolves to it. The make code's high bit
// is ignored, and each auto-repeat counts again. An overrun code, a vkey above 0xFE and records of
// other types give nothing. Two moves of -2'000'000'000 plus -7 total -4'000'000'007, beyond
// int32.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawInputRecords,
    testing::Values(
        RecordCase{"movement_right", {mouse_record(5), mouse_record(3)}, 8, 0},
        RecordCase{"movement_left_is_negative", {mouse_record(-7), mouse_record(-2'000'000'000), mouse_record(-2'000'000'000)},
                   -4'000'000'007, 0},
        RecordCase{"vertical_only", {mouse_record(0, 9), mouse_record(0, -4)}, 0, 0},
        RecordCase{"two_mice_in_one_period", {mouse_record(3, 1), mouse_record(4, -1)}, 7, 0},
        RecordCase{"absolute_position_ignored", {mouse_record(500, 500, 0x01), mouse_record(2)}, 2, 0},
        RecordCase{"any_other_mouse_flag_ignored", {mouse_record(500, 0, 0x02), mouse_record(500, 0, 0x04)}, 0, 0},
        RecordCase{"right_ctrl_press", {key_record(0x1D, kE0, kVkRControl)}, 0, 1},
        RecordCase{"right_ctrl_auto_repeat", {key_record(0x1D, kE0, kVkRControl), key_record(0x1D, kE0, kVkRControl)}, 0, 2},
        RecordCase{"right_ctrl_release", {key_record(0x1D, kE0 | kBreak, kVkRControl)}, 0, 0},
        RecordCase{"left_ctrl_press", {key_record(0x1D, 0, kVkLControl)}, 0, 0},
        RecordCase{"left_ctrl_even_with_right_vkey", {key_record(0x1D, 0, kVkRControl)}, 0, 0},
        RecordCase{"e1_prefix_is_not_e0", {key_record(0x1D, kE1, 0x13)}, 0, 0},
        RecordCase{"make_code_high_bit_dropped", {key_record(0x9D, kE0, kVkRControl)}, 0, 1},
        RecordCase{"make_code_0_through_vkey", {key_record(0, 0, kVkRControl)}, 0, 1},
        RecordCase{"make_code_0_left_ctrl", {key_record(0, 0, kVkLControl)}, 0, 0},
        RecordCase{"make_code_0_release", {key_record(0, kBreak, kVkRControl)}, 0, 0},
        RecordCase{"overrun", {key_record(raw_input::kOverrunMakeCode, kE0, kVkRControl)}, 0, 0},
        RecordCase{"vkey_above_fe", {key_record(0x1D, kE0, 0xFF)}, 0, 0},
        RecordCase{"other_key", {key_record(0x1E, 0, kVkA)}, 0, 0},
        RecordCase{"hid_record", {Record{}}, 0, 0},
        RecordCase{"mixed", {mouse_record(10), key_record(0x1D, kE0, kVkRControl), mouse_record(-3, 8), key_record(0x1D, kE0 | kBreak, 0)}, 7,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

int g_map_calls = 0;
// Counts calls so a test can see how many key-map lookups handle_record makes.
uint32_t counting_map(uint32_t code, uint32_t map_type) {
    ++g_map_calls;
    return fake_map(code, map_type);
}

// An overrun code and a vkey above 0xFE are rejected before any lookup. An E0 right Control costs
// one lookup, taking the count to 1, and a make code of 0 costs two more, taking it to 3.
TEST(RawInputRecord, OverrunAndOutOfRangeKeysCostNoKeyMapCall) {
    g_map_calls = 0;
    raw_input::handle_record(key_record(raw_input::kOverrunMakeCode, 0, 0x20), counting_map);
    raw_input::handle_record(key_record(0x1D, kE0, 0xFF), counting_map);
    EXPECT_EQ(g_map_calls, 0);
    raw_input::handle_record(key_record(0x1D, kE0, kVkRControl), counting_map);
    EXPECT_EQ(g_map_calls, 1);
    raw_input::handle_record(key_record(0, 0, kVkRControl), counting_map);
    EXPECT_EQ(g_map_calls, 3);
}

// Writes records as a buffered read lays them out: each at its size rounded up to 8 bytes.
struct BufferBuilder {
    // Padding between records is filled with 0xCD rather than 0, so padding bytes differ from
    // zeroed record bytes.
    std::vector<unsigned char> bytes;

    template <class T>
    void put(size_t at, T value) {
        // memcpy writes possibly unaligned fields in host byte order. The caller must already have
        // sized bytes to hold at + sizeof value.
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    size_t add(uint32_t type, uint32_t size) {
        const size_t at = bytes.size();
        // Grows the buffer to the offset where the next record starts, padding with 0xCD, then
        // zeroes only the record's own size bytes. For example, a size of 43 at offset 0 zeroes
        // bytes 0 to 42 and leaves 43 to 47 as 0xCD. Records can only be appended at the end.
        bytes.resize(raw_input::next_record_offset(at, size), 0xCD);
        std::fill(bytes.begin() + at, bytes.begin() + at + size, 0);
        // Each record begins with its type and size at the header offsets.
        put(at + raw_input::kTypeOffset, type);
        put(at + raw_input::kSizeOffset, size);
        return at;
    }
    void add_mouse(int32_t x, int32_t y, uint16_t flags = 0) {
        const size_t at = add(raw_input::kTypeMouse, raw_input::kMouseRecordSize);
        put(at + raw_input::kMouseFlagsOffset, flags);
        put(at + raw_input::kMouseLastXOffset, x);
        put(at + raw_input::kMouseLastYOffset, y);
    }
    void add_key(uint16_t make_code, uint16_t flags, uint16_t vkey) {
        const size_t at = add(raw_input::kTypeKeyboard, raw_input::kKeyboardRecordSize);
        put(at + raw_input::kKeyMakeCodeOffset, make_code);
        put(at + raw_input::kKeyFlagsOffset, flags);
        put(at + raw_input::kKeyVkeyOffset, vkey);
    }
};

TEST(RawInputBuffer, RecordsAreReadAtTheirSizeRoundedUpTo8Bytes) {
    BufferBuilder b;
    b.add_mouse(-5, 1);
    b.add(raw_input::kTypeHid, raw_input::kHeaderSize + 11);  // odd size: padding follows
    b.add_key(0x1D, kE0, kVkRControl);
    b.add_mouse(12, 0, 0x01);
    // The total of 176 comes from two mouse records of 48 bytes each plus the odd-sized HID record
    // and the keyboard record, each rounded up to 40.
    ASSERT_EQ(b.bytes.size(), 48u + 40u + 40u + 48u);

    std::vector<Record> seen;
    // The count of 4 matches the records written. The HID record is still visited, and only its
    // type is checked.
    raw_input::for_each_record(b.bytes.data(), b.bytes.size(), 4, [&](const Record& r) { seen.push_back(r); });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].type, raw_input::kTypeMouse);
    EXPECT_EQ(seen[0].last_x, -5);
    EXPECT_EQ(seen[0].last_y, 1);
    EXPECT_EQ(seen[1].type, raw_input::kTypeHid);
    EXPECT_EQ(seen[2].type, raw_input::kTypeKeyboard);
    EXPECT_EQ(seen[2].make_code, 0x1D);
    EXPECT_EQ(seen[2].key_flags, kE0);
    EXPECT_EQ(seen[2].vkey, kVkRControl);
    EXPECT_EQ(seen[3].last_x, 12);
    EXPECT_EQ(seen[3].mouse_flags, 0x01);
}

TEST(RawInputBuffer, StopsAtTheCountAndAtRecordsThatDoNotFit) {
    BufferBuilder b;
    b.add_mouse(1, 0);
    b.add_mouse(2, 0);
    int visits = 0;
    // With a count of 1, only the first of the two records is visited.
    raw_input::for_each_record(b.bytes.data(), b.bytes.size(), 1, [&](const Record&) { ++visits; });
    EXPECT_EQ(visits, 1);

    visits = 0;
    // A count above the records present stops once the bytes run out.
    raw_input::for_each_record(b.bytes.data(), b.bytes.size(), 5, [&](const Record&) { ++visits; });
    EXPECT_EQ(visits, 2);

    visits = 0;
    // Offset 48 is where the second mouse record starts. A size of 4096 runs past the buffer's
    // end, so the walk stops after the first record.
    b.put(48 + raw_input::kSizeOffset, uint32_t{4096});  // the second claims more than there is
    raw_input::for_each_record(b.bytes.data(), b.bytes.size(), 2, [&](const Record&) { ++visits; });
    EXPECT_EQ(visits, 1);

    visits = 0;
    // Nothing is visited, not even the first record, so the size is checked before the callback
    // runs.
    b.put(raw_input::kSizeOffset, uint32_t{0});  // a size of 0 would never advance
    raw_input::for_each_record(b.bytes.data(), b.bytes.size(), 2, [&](const Record&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

// requests are the successive wanted states passed to request_hooks; posted is the exact sequence
// of values the post callback should receive.
struct HooksCase {
    const char* name;
    std::vector<bool> requests;
    bool window_exists;
    std::vector<bool> post_results;  // of successive posts; true after the list ends
    std::vector<bool> posted;
};

class HooksRequests : public testing::TestWithParam<HooksCase> {};

TEST_P(HooksRequests, PostOnlyWhatChanged) {
    const HooksCase& c = GetParam();
    raw_input::HooksRequest request;
    std::vector<bool> posted;
    for (bool value : c.requests) {
        // The lambda records each posted value and answers from post_results by position,
        // defaulting to success, so a case can make a chosen post fail.
        raw_input::request_hooks(request, value, c.window_exists, [&](bool v) {
            const size_t n = posted.size();
            posted.push_back(v);
            return n < c.post_results.size() ? c.post_results[n] : true;
        });
    }
    EXPECT_EQ(posted, c.posted);
}

// request_hooks posts only when the wanted state differs from the last successful post, and false
// counts as the starting state. Nothing is posted while no window exists. A failed post is tried
// again on the next request, so {true, true, true} with a first failure posts true twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, HooksRequests,
    testing::Values(HooksCase{"true_every_frame", std::vector<bool>(100, true), true, {}, {true}},
                    HooksCase{"first_false_posts_nothing", {false, false}, true, {}, {}},
                    HooksCase{"true_then_false", {true, false}, true, {}, {true, false}},
                    HooksCase{"toggling", {true, true, false, false, true}, true, {}, {true, false, true}},
                    HooksCase{"no_window_yet", {true, true}, false, {}, {}},
                    HooksCase{"failed_post_is_tried_again", {true, true, true}, true, {false}, {true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// Copies text into the fixed buffer without a terminator and sets the length. The text must fit in
// kSnapshotUnits; units past it are left as they are.
void set_text(char16_t (&buffer)[watch::kSnapshotUnits], int64_t& len, const std::u16string& text) {
    std::copy(text.begin(), text.end(), buffer);
    len = static_cast<int64_t>(text.size());
}

// The short and long path forms differ, so a change to either one is visible to the comparison.
watch::ForegroundSnapshot sample_snapshot() {
    watch::ForegroundSnapshot s;
    s.window = reinterpret_cast<void*>(0x10010);
    set_text(s.title, s.title_len, u"Untitled - Notepad");
    set_text(s.image_path, s.image_path_len, u"C:\\PROGRA~1\\NOTEPAD.EXE");
    set_text(s.long_path, s.long_path_len, u"C:\\Program Files\\notepad.exe");
    return s;
}

// change edits the second copy; equal says whether it should still compare equal to the untouched
// first.
struct SnapshotCase {
    const char* name;
    void (*change)(watch::ForegroundSnapshot&);
    bool equal;
};

class SnapshotComparison : public testing::TestWithParam<SnapshotCase> {};

TEST_P(SnapshotComparison, EveryFieldCounts) {
    watch::ForegroundSnapshot a = sample_snapshot(), b = sample_snapshot();
    GetParam().change(b);
    EXPECT_EQ(a == b, GetParam().equal);
}

// Equality depends on the window handle, each text, each length, and even buffer units past the
// stated length. The title is 18 units long, yet changing title[200] still makes the snapshots
// unequal.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotComparison,
    testing::Values(
        SnapshotCase{"same", [](watch::ForegroundSnapshot&) {}, true},
        SnapshotCase{"other_window_same_texts", [](watch::ForegroundSnapshot& s) { s.window = &s; }, false},
        SnapshotCase{"title", [](watch::ForegroundSnapshot& s) { s.title[0] = u'u'; }, false},
        SnapshotCase{"image_path_only", [](watch::ForegroundSnapshot& s) { s.image_path[3] = u'X'; }, false},
        SnapshotCase{"long_path_length_only", [](watch::ForegroundSnapshot& s) { --s.long_path_len; }, false},
        SnapshotCase{"unit_after_the_title", [](watch::ForegroundSnapshot& s) { s.title[200] = u'?'; }, false},
        SnapshotCase{"no_window_vs_window", [](watch::ForegroundSnapshot& s) { s = {}; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// null makes the test pass a null pointer instead of text; rawaccel is the expected answer.
struct NameCase {
    const char* name;
    std::u16string text;
    bool null;
    bool rawaccel;
};

class RawAccelName : public testing::TestWithParam<NameCase> {};

TEST_P(RawAccelName, ExactCaseSensitiveMatch) {
    const NameCase& c = GetParam();
    EXPECT_EQ(watch::is_rawaccel_name(c.null ? nullptr : c.text.c_str()), c.rawaccel);
}

// Only the exact lowercase name matches, with no prefix or suffix match. Reading stops at the
// first NUL, so trailing text after it is ignored, and a null pointer gives false.
INSTANTIATE_TEST_SUITE_P(Cases, RawAccelName,
                         testing::Values(NameCase{"exact", u"rawaccel.exe", false, true},
                                         NameCase{"text_after_the_nul_ignored", std::u16string(u"rawaccel.exe\0x", 14),
                                                  false, true},
                                         NameCase{"capital_r", u"Rawaccel.exe", false, false},
                                         NameCase{"capital_extension", u"rawaccel.EXE", false, false},
                                         NameCase{"longer", u"rawaccel.exe2", false, false},
                                         NameCase{"shorter", u"rawaccel.ex", false, false},
                                         NameCase{"other_program", u"writer.exe", false, false},
                                         NameCase{"empty", u"", false, false},
                                         NameCase{"null", u"", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The test takes an expected rectangle of {} to mean that no monitor should be found.
struct MonitorCase {
    const char* name;
    std::vector<watch::MonitorRect> monitors;
    int32_t x, y;
    watch::MonitorRect expected;
};

class MonitorHitTest : public testing::TestWithParam<MonitorCase> {};

// offer is called once per monitor, in list order; found and rect are read after the last offer.
TEST_P(MonitorHitTest, FirstMonitorHoldingThePoint) {
    watch::MonitorSearch search;
    search.x = GetParam().x;
    search.y = GetParam().y;
    for (const auto& m : GetParam().monitors) search.offer(m);
    EXPECT_EQ(search.rect, GetParam().expected);
    EXPECT_EQ(search.found, GetParam().expected != watch::MonitorRect{});
}

// The cases show the four values as left, top, right and bottom, with a point on the right or
// bottom edge lying outside.
const watch::MonitorRect kPrimary{0, 0, 1920, 1080};
const watch::MonitorRect kRight{1920, 0, 3840, 1080};
const watch::MonitorRect kLeftLower{-1280, 200, 0, 1224};

// At x=1920 the point lies on kPrimary's excluded right edge and on kRight's included left edge.
// In the overlap case, (2000, 0) lies in both rectangles, and the earlier offer is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorHitTest,
    testing::Values(MonitorCase{"origin", {kPrimary}, 0, 0, kPrimary},
                    MonitorCase{"far_point", {kPrimary, kRight}, 100000, 100000, {}},
                    MonitorCase{"right_edge_belongs_to_the_neighbour", {kPrimary, kRight}, 1920, 5, kRight},
                    MonitorCase{"right_edge_without_neighbour", {kPrimary}, 1920, 5, {}},
                    MonitorCase{"bottom_edge", {kPrimary}, 5, 1080, {}},
                    MonitorCase{"last_pixel", {kPrimary}, 1919, 1079, kPrimary},
                    MonitorCase{"negative_coordinates", {kPrimary, kLeftLower}, -1, 1000, kLeftLower},
                    MonitorCase{"gap_between_monitors", {kPrimary, kLeftLower}, -1, 100, {}},
                    MonitorCase{"overlap_first_wins", {kRight, {1000, 0, 3000, 1080}}, 2000, 0, kRight},
                    MonitorCase{"no_monitors", {}, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
