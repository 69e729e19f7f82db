// The two programs that users copy carry no debug information: their symbols lie beside them
// in "<program>.debug", which each names through a debug link.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#include "temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;

struct Section {
    std::string name;
    std::string_view data;
};

// symbols is the COFF symbol count; an executable without debug information has 0.
struct Image {
    std::string bytes;
    uint32_t symbols = 0;
    std::vector<Section> sections;
};

// Copies a T from the given offset in host byte order; an offset whose read would run past the end
// gives a zero value instead.
template <class T>
T at(const std::string& bytes, size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The section table of a PE file; names longer than eight characters ("/4") are looked up in
// the string table that follows the symbols.
std::optional<Image> read_image(const fs::path& path) {
    Image image;
    image.bytes = read_bytes(path);
    const std::string& b = image.bytes;
    // The 32-bit value at 0x3C locates the "PE\0\0" signature; a file without that signature gives
    // nullopt.
    const auto pe = at<uint32_t>(b, 0x3C);
    if (b.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return std::nullopt;
    const auto count = at<uint16_t>(b, pe + 6);
    const auto symbol_table = at<uint32_t>(b, pe + 12);
    image.symbols = at<uint32_t>(b, pe + 16);
    // Each COFF symbol takes 18 bytes and the string table follows them; for example, 10 symbols
    // at 0x1000 put the strings at 0x1000 + 180.
    const size_t strings = symbol_table + size_t{image.symbols} * 18;
    // Section headers start after the 4-byte signature, the 20-byte COFF header and the optional
    // header, whose size is read from offset 20; each header is 40 bytes.
    const size_t table = pe + 24 + at<uint16_t>(b, pe + 20);
    for (size_t i = 0; i < count; ++i) {
        const size_t header = table + i * 40;
        std::string name(b.data() + header, strnlen(b.data() + header, 8));
        if (name.starts_with("/")) {
            const size_t at_name = strings + std::stoul(name.substr(1));
            if (at_name >= b.size()) return std::nullopt;
            name = std::string(b.data() + at_name, strnlen(b.data() + at_name, b.size() - at_name));
        }
        const auto size = at<uint32_t>(b, header + 16);
        const auto offset = at<uint32_t>(b, header + 20);
        // The start is clamped to the file size, so a bad raw-data offset gives an empty or short
        // view instead of throwing.
        image.sections.push_back({name, std::string_view(b).substr(std::min<size_t>(offset, b.size()), size)});
    }
    return image;
}

class ProgramFile : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramFile, CarriesNoDebugInformationAndLinksItsSymbols) {
    const fs::path program = GetParam();
    auto image = read_image(program);
    ASSERT_TRUE(image) << program;
    EXPECT_EQ(image->symbols, 0u) << "symbol table";
    std::optional<std::string_view> link;
    for (const Section& s : image->sections) {
        EXPECT_FALSE(s.name.starts_with(".debug")) << s.name;
        if (s.name == ".gnu_debuglink") link = s.data;
    }
    ASSERT_TRUE(link) << "no debug link";
    const std::string symbols = program.filename().string() + ".debug";
    // Only the leading file name and its terminating null are compared, because the section
    // carries more bytes after them.
    EXPECT_EQ(link->substr(0, symbols.size() + 1), symbols + '\0');
    ASSERT_TRUE(fs::exists(program.parent_path() / symbols));
    auto debug = read_image(program.parent_path() / symbols);
    ASSERT_TRUE(debug);
    EXPECT_TRUE(std::any_of(debug->sections.begin(), debug->sections.end(),
                            [](const Section& s) { return s.name == ".debug_info"; }));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramFile, ::testing::Values(GW_DAEMON_EXE, GW_GUI_EXE));

}  // namespace
