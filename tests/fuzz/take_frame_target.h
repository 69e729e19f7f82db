#pragma once
#include <cstddef>
#include <cstdint>

// What the target saw so far, so that a run can show it reached past the length prefix.
struct TakeFrameTally {
    uint64_t frames = 0;
    uint64_t frames_without_member = 0;
    uint64_t errors = 0;
    uint64_t too_large = 0;  // of the errors
};
const TakeFrameTally& take_frame_tally();

// The libFuzzer entry point: streams `data` through ipc::take_frame and aborts on any broken rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
