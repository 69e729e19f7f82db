#pragma once
// What one raw-input record means to the raw-input thread, as plain data: the thread reads
// records from the system and hands them here, so the rules can be checked with synthetic
// records and a stand-in key map.
#include <cstddef>
#include <cstdint>

namespace raw_input {

// RAWINPUT as a 64-bit process sees it (checked against the system headers in win_gui.cpp).
inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kTypeOffset = 0;
inline constexpr size_t kSizeOffset = 4;
inline constexpr size_t kMouseFlagsOffset = 24;
inline constexpr size_t kMouseLastXOffset = 36;
inline constexpr size_t kMouseLastYOffset = 40;
inline constexpr size_t kMouseRecordSize = 48;
inline constexpr size_t kKeyMakeCodeOffset = 24;
inline constexpr size_t kKeyFlagsOffset = 26;
inline constexpr size_t kKeyVkeyOffset = 30;
inline constexpr size_t kKeyboardRecordSize = 40;

inline constexpr uint32_t kTypeMouse = 0;
inline constexpr uint32_t kTypeKeyboard = 1;
inline constexpr uint32_t kTypeHid = 2;

inline constexpr uint16_t kKeyBreak = 0x01;  // RI_KEY_BREAK
inline constexpr uint16_t kKeyE0 = 0x02;
inline constexpr uint16_t kKeyE1 = 0x04;
inline constexpr uint16_t kOverrunMakeCode = 0xFF;
inline constexpr uint32_t kMapVscToVkEx = 3;  // MAPVK_VSC_TO_VK_EX
inline constexpr uint32_t kMapVkToVscEx = 4;  // MAPVK_VK_TO_VSC_EX
inline constexpr uint32_t kVkRControl = 0xA3;

struct Record {
    uint32_t type = kTypeHid;
    uint32_t size = 0;  // bytes of this record, header included
    uint16_t mouse_flags = 0;
    int32_t last_x = 0;
    int32_t last_y = 0;
    uint16_t make_code = 0;
    uint16_t key_flags = 0;
    uint16_t vkey = 0;
};

// Reads the record at `bytes`, of which `available` may be read. The payload is read only
// when both the record's size and `available` cover it; a record whose header does not fit
// comes back with size 0.
Record decode(const unsigned char* bytes, size_t available);

// Records in a buffered read follow each other at their size rounded up to 8 bytes.
constexpr size_t next_record_offset(size_t offset, uint32_t record_size) {
    return (offset + record_size + 7) & ~size_t{7};
}

// Calls visit(record) for each of `count` records in the first `bytes` bytes of `buffer`;
// stops early at a record that would reach past them.
template <class Visit>
void for_each_record(const unsigned char* buffer, size_t bytes, uint32_t count, Visit&& visit) {
    size_t offset = 0;
    for (uint32_t i = 0; i < count && offset < bytes; ++i) {
        const Record record = decode(buffer + offset, bytes - offset);
        if (record.size < kHeaderSize || record.size > bytes - offset) return;
        visit(record);
        offset = next_record_offset(offset, record.size);
    }
}

// The system's key map: MapVirtualKeyW on Windows.
using MapKey = uint32_t (*)(uint32_t code, uint32_t map_type);

struct Effect {
    int64_t dx = 0;                // relative horizontal counts to add to the period's sum
    bool right_ctrl_down = false;  // one press (or auto-repeat) of the right Ctrl key
};

Effect handle_record(const Record& record, MapKey map_key);

// The caller's side of switching the registration: a request is posted only when it differs
// from the last one that was posted, and only once the raw-input window exists.
struct HooksRequest {
    bool last_requested = false;
};

// post(value) posts the request and tells whether that worked; a failed post is tried again
// on the next request with the same value.
template <class Post>
void request_hooks(HooksRequest& request, bool value, bool window_exists, Post&& post) {
    if (value == request.last_requested || !window_exists) return;
    if (post(value)) request.last_requested = value;
}

}  // namespace raw_input
