#pragma once
// The program icon, a PNG built into both programs.
#include <cstdint>
#include <span>
#include <vector>

namespace icon {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // row by row, four bytes a pixel
};

// The built-in PNG file as it was embedded.
std::span<const uint8_t> png_bytes();

// The icon decoded to 8-bit RGBA (128 x 128). Ends the program when the built-in data is
// missing or cannot be decoded: there is no fallback icon.
Image load_icon();

}  // namespace icon
