#pragma once
// The watcher thread's decisions as plain data: the foreground snapshot and when it counts
// as changed, the process filter's name test, and the monitor hit test.
#include <cstdint>

namespace watch {

inline constexpr int kSnapshotUnits = 260;

// Cleared before it is filled, so units after a text's end are always 0 and comparing the
// whole buffers compares the texts.
struct ForegroundSnapshot {
    void* window = nullptr;
    char16_t title[kSnapshotUnits] = {};
    int64_t title_len = 0;
    char16_t image_path[kSnapshotUnits] = {};
    int64_t image_path_len = 0;
    char16_t long_path[kSnapshotUnits] = {};
    int64_t long_path_len = 0;
    bool operator==(const ForegroundSnapshot&) const = default;
};

// Exactly "rawaccel.exe", case-sensitive; null is no name.
bool is_rawaccel_name(const char16_t* name);

struct MonitorRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MonitorRect&) const = default;
};

// The search for the monitor at a point, fed one monitor rectangle at a time in the
// system's order: the first that holds the point is kept. Right and bottom edges belong
// to the neighbour.
struct MonitorSearch {
    int32_t x = 0, y = 0;
    bool found = false;
    MonitorRect rect;  // all zero until found

    void offer(const MonitorRect& monitor);
};

}  // namespace watch
