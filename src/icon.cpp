/*
 * Decodes the PNG embedded at build time into an RGBA image, ending the program on any failure.
 */
#include "icon.h"

#include <climits>
#include <memory>

#include "error.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

// Generated from assets/icon.png at build time.
extern const std::uint8_t gw_icon_png[];
extern const std::size_t gw_icon_png_size;

namespace icon {

std::span<const uint8_t> png_bytes() { return {gw_icon_png, gw_icon_png_size}; }

Image load_icon() {
    const auto png = png_bytes();
    // stb_image takes the length as an int, so a larger buffer could not be passed in.
    if (png.empty() || png.size() > INT_MAX) fatal("error loading icon");
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4), stbi_image_free);
    if (!pixels || w <= 0 || h <= 0) fatal("error decoding icon");
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    // The pixels are copied into the vector, and the unique_ptr then frees the stb buffer.
    return Image{static_cast<uint32_t>(w), static_cast<uint32_t>(h), {pixels.get(), pixels.get() + bytes}};
}

}  // namespace icon
