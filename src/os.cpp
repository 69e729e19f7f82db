// The parts of the operating-system layer that need nothing beyond the file primitives.
#include "os.h"

namespace os {

// Moves `other`'s handle into this object and wraps the old handle in a temporary InputFile. That
// temporary's destructor closes the previous handle at the end of the block, and `other` is left
// holding kNone.
InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        InputFile gone(std::exchange(handle_, std::exchange(other.handle_, kNone)));
    }
    return *this;
}

std::expected<std::string, ReadFileError> read_file(const std::filesystem::path& path, size_t limit) {
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(ReadFileError{ReadFileError::Stage::Open, file.error()});
    std::string out;
    bool too_large = false;
    auto r = read_blocks(*file, [&](std::string_view block) {
        // Comparing against limit - out.size() cannot wrap, because out never grows past limit.
        // With limit 10 and 8 bytes kept, a 3-byte block is refused and reading stops.
        too_large = block.size() > limit - out.size();
        if (!too_large) out += block;
        return !too_large;
    });
    if (!r) return std::unexpected(ReadFileError{ReadFileError::Stage::Read, r.error()});
    if (too_large) return std::unexpected(ReadFileError{ReadFileError::Stage::TooLarge, {}});
    return out;
}

}  // namespace os
