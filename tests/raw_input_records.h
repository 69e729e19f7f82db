/*
 * Builds mouse and keyboard raw-input records for tests, setting each record's type and matching
 * size constant along with the movement, scan-code, flag and virtual-key values the caller passes.
 */
#pragma once
// Synthetic raw-input records, as the raw-input thread reads them.
#include <cstdint>

#include "win_gui/raw_input_record.h"

inline raw_input::Record mouse_record(int32_t x, int32_t y = 0, uint16_t flags = 0) {
    raw_input::Record r;
    r.type = raw_input::kTypeMouse;
    r.size = raw_input::kMouseRecordSize;
    r.mouse_flags = flags;
    r.last_x = x;
    r.last_y = y;
    return r;
}

inline raw_input::Record key_record(uint16_t make_code, uint16_t flags, uint16_t vkey) {
    raw_input::Record r;
    r.type = raw_input::kTypeKeyboard;
    r.size = raw_input::kKeyboardRecordSize;
    r.make_code = make_code;
    r.key_flags = flags;
    r.vkey = vkey;
    return r;
}
