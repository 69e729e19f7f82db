/*
 * Turns raw-input bytes into a Record, and a Record into its Effect. decode copies fields out of
 * the buffer at fixed offsets. handle_record passes on relative mouse motion and runs keyboard
 * records through the given key map to spot right-Ctrl presses.
 */
#include "win_gui/raw_input_record.h"

#include <cstring>

namespace raw_input {
namespace {

// memcpy keeps unaligned offsets well defined; the caller makes sure offset plus sizeof T lies
// inside the bytes.
template <class T>
T read(const unsigned char* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Builds the extended scan code that the map expects: the low 7 bits of the make code plus 0xE000
// or 0xE100. For example, make code 0x1D with E0 gives 0xE01D. A zero make code is derived from
// the virtual key instead.
uint32_t scan_code(const Record& record, MapKey map_key) {
    if (record.make_code == 0) return map_key(record.vkey, kMapVkToVscEx);
    uint32_t code = record.make_code & 0x7F;
    if (record.key_flags & kKeyE0)
        code |= 0xE000;
    else if (record.key_flags & kKeyE1)
        code |= 0xE100;
    return code;
}

}  // namespace

Record decode(const unsigned char* bytes, size_t available) {
    Record record;
    if (available < kHeaderSize) {
        record.size = 0;
        return record;
    }
    record.type = read<uint32_t>(bytes, kTypeOffset);
    record.size = read<uint32_t>(bytes, kSizeOffset);
    // The smaller of the claimed size and the readable bytes bounds the payload reads.
    const size_t readable = record.size < available ? record.size : available;
    if (record.type == kTypeMouse && readable >= kMouseRecordSize) {
        record.mouse_flags = read<uint16_t>(bytes, kMouseFlagsOffset);
        record.last_x = read<int32_t>(bytes, kMouseLastXOffset);
        record.last_y = read<int32_t>(bytes, kMouseLastYOffset);
    } else if (record.type == kTypeKeyboard && readable >= kKeyboardRecordSize) {
        record.make_code = read<uint16_t>(bytes, kKeyMakeCodeOffset);
        record.key_flags = read<uint16_t>(bytes, kKeyFlagsOffset);
        record.vkey = read<uint16_t>(bytes, kKeyVkeyOffset);
    }
    return record;
}

Effect handle_record(const Record& record, MapKey map_key) {
    Effect effect;
    if (record.type == kTypeMouse) {
        // Flags 0 is relative movement; absolute positions and anything flagged are not.
        if (record.mouse_flags == 0) effect.dx = record.last_x;
    } else if (record.type == kTypeKeyboard) {
        if (record.make_code == kOverrunMakeCode || record.vkey > 0xFE) return effect;
        const uint32_t key = map_key(scan_code(record, map_key), kMapVscToVkEx);
        // Only make events count, so each auto-repeat is another press; the E0 prefix lets the map
        // tell right Ctrl from left.
        effect.right_ctrl_down = !(record.key_flags & kKeyBreak) && key == kVkRControl;
    }
    return effect;
}

}  // namespace raw_input
