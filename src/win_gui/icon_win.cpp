/*
 * Turns straight RGBA pixels into an icon: a top-down 32-bit DIB section receives the pixels
 * reordered to the BGRA layout its masks describe, and a one-bit mask bitmap of the same size goes
 * with it into CreateIconIndirect.
 */
#include "win_gui/icon_win.h"

namespace win {

icon_handle icon_from_image(const icon::Image& image) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    gdi_handle color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    // No icon when the DIB cannot be made; the empty owner tests false.
    if (!color || !bits) return {};
    auto* out = static_cast<uint8_t*>(bits);
    // Bytes 0 and 2 of each pixel trade places, RGBA to BGRA; the loop stops at the last whole
    // four-byte group of rgba.
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        out[i + 0] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i + 0];
        out[i + 3] = image.rgba[i + 3];
    }
    gdi_handle mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr));
    // The icon gets its own copies of both bitmaps, so the owners may delete theirs on return.
    ICONINFO info{TRUE, 0, 0, static_cast<HBITMAP>(mask.get()), static_cast<HBITMAP>(color.get())};
    return icon_handle(CreateIconIndirect(&info));
}

}  // namespace win
