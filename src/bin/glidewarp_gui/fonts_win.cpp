#include "fonts_win.h"

#include <windows.h>

#include <string>

#include "win_gui/handle.h"

namespace {

constexpr DWORD kCollectionTag = 0x66637474;  // 'ttcf', read as a little-endian DWORD

// The font file of the face GDI picks for `face`: a collection whole (its first face, the
// regular one, is used) or a single font.
std::vector<uint8_t> font_file(const wchar_t* face, BYTE charset) {
    memory_dc dc(CreateCompatibleDC(nullptr));
    gdi_handle font(CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset,
                                                      OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                                      DEFAULT_PITCH, face));
    if (!dc || !font) return {};
    const HGDIOBJ previous = SelectObject(dc.get(), font.get());
    std::vector<uint8_t> data;
    for (DWORD table : {kCollectionTag, DWORD{0}}) {
        const DWORD size = GetFontData(dc.get(), table, 0, nullptr, 0);
        if (size == GDI_ERROR || size == 0) continue;
        data.resize(size);
        if (GetFontData(dc.get(), table, 0, data.data(), size) != size) data.clear();
        break;
    }
    SelectObject(dc.get(), previous);
    return data;
}

int CALLBACK remember_face(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM found) {
    auto* name = reinterpret_cast<std::wstring*>(found);
    if (!(type & TRUETYPE_FONTTYPE) || font->lfFaceName[0] == L'@') return 1;  // '@': the vertical variant
    *name = font->lfFaceName;
    return 0;
}

// The first TrueType family that covers simplified Chinese.
std::wstring cjk_face() {
    memory_dc dc(CreateCompatibleDC(nullptr));
    LOGFONTW wanted{};
    wanted.lfCharSet = GB2312_CHARSET;
    std::wstring name;
    EnumFontFamiliesExW(dc.get(), &wanted, remember_face, reinterpret_cast<LPARAM>(&name), 0);
    return name;
}

}  // namespace

SystemFonts load_system_fonts() {
    SystemFonts fonts;
    fonts.ui = font_file(L"Segoe UI", DEFAULT_CHARSET);
    if (const std::wstring face = cjk_face(); !face.empty()) fonts.cjk = font_file(face.c_str(), GB2312_CHARSET);
    return fonts;
}
