/*
 * Checks the built-in icon three ways. Its PNG header must say 128 by 128 pixels, 8-bit RGBA and
 * not interlaced. It must decode to a 128 by 128 RGBA buffer with a transparent corner and an
 * opaque centre. On Windows, each of the two programs must carry exactly these PNG bytes as its
 * icon: the test reads icon group 1 to find its single image id, then compares that icon resource
 * byte for byte with icon::png_bytes().
 */
#include <gtest/gtest.h>

#include <cstring>

#include "icon.h"

#ifdef _WIN32
#include <windows.h>

#include "win_gui/handle.h"
#endif

namespace {

// Reads a big-endian 32-bit integer, as PNG stores them; bytes 00 00 00 80 give 128.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

TEST(Icon, BuiltInPngIs128SquareRgba8NotInterlaced) {
    const auto png = icon::png_bytes();
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4
    // CRC), so every offset read below is in bounds.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // IHDR must be the first chunk, its type after the 8-byte signature and 4-byte length; its
    // data then puts width at 16, height at 20, bit depth at 24, colour type at 25 and interlace
    // method at 28.
    ASSERT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
    EXPECT_EQ(be32(png.data() + 16), 128u);
    EXPECT_EQ(be32(png.data() + 20), 128u);
    EXPECT_EQ(png[24], 8);   // bits per channel
    EXPECT_EQ(png[25], 6);   // RGBA
    EXPECT_EQ(png[28], 0);   // not interlaced
}

TEST(Icon, DecodesTo128By128Rgba) {
    const icon::Image image = icon::load_icon();
    EXPECT_EQ(image.width, 128u);
    EXPECT_EQ(image.height, 128u);
    // 128 × 128 pixels × 4 bytes = 65,536.
    ASSERT_EQ(image.rgba.size(), 65'536u);
    // Row-major with four bytes a pixel and alpha last: (64, 64) is byte (64 × 128 + 64) × 4 + 3 =
    // 33,027.
    auto alpha = [&](uint32_t x, uint32_t y) { return image.rgba[(y * image.width + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);      // the tile's rounded corner
    EXPECT_EQ(alpha(64, 64), 255);  // the tile itself
}

#ifdef _WIN32

// Tells unique_handle the handle type, its empty value and that FreeLibrary releases it, so each
// loaded executable is freed when the test ends.
struct library_traits {
    using pointer = HMODULE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { FreeLibrary(h); }
};

// Gives an empty span when the resource is missing or cannot be loaded; otherwise a view into the
// loaded module, valid only while the module stays loaded. FindResourceW takes the name before the
// type, the reverse of this function's parameters.
std::span<const uint8_t> resource(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return {};
    return {static_cast<const uint8_t*>(LockResource(loaded)), SizeofResource(module, found)};
}

struct Program {
    const char* name;
    const char* path;
};

class ProgramIcon : public ::testing::TestWithParam<Program> {};

// Both programs carry the built-in picture itself as their icon resource.
TEST_P(ProgramIcon, IsTheBuiltInPicture) {
    // Loading as a data file and image resource maps the executable for its resources without
    // running any of its code.
    unique_handle<library_traits> exe(
        LoadLibraryExA(GetParam().path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(exe) << GetParam().path;
    const auto group = resource(exe.get(), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEW(1));
    // A group icon directory is a 6-byte header plus one 14-byte entry per image, so 20 bytes
    // means exactly one image.
    ASSERT_EQ(group.size(), 6u + 14u);  // one image
    uint16_t image_id;
    // The entry's last two bytes, at offset 12 within it, hold the id of its icon resource; memcpy
    // avoids an unaligned read.
    std::memcpy(&image_id, group.data() + 6 + 12, 2);
    const auto image = resource(exe.get(), MAKEINTRESOURCEW(3) /* RT_ICON */, MAKEINTRESOURCEW(image_id));
    const auto png = icon::png_bytes();
    // Sizes are compared first so memcmp never reads past the shorter span.
    ASSERT_EQ(image.size(), png.size());
    EXPECT_EQ(std::memcmp(image.data(), png.data(), png.size()), 0);
}

// The third argument names each instance after Program::name, so failures read as daemon or gui.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramIcon,
                         ::testing::Values(Program{"daemon", GW_DAEMON_EXE}, Program{"gui", GW_GUI_EXE}),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
