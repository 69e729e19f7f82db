/*
 * Builds the font atlas for one DPI scale and gives every view the shared look through the ImGui
 * context's io.UserData. build_fonts clears the atlas and adds the body font, with the CJK font
 * merged into it. It then adds the heading, 24 and 28 sizes, and builds the atlas. The caller
 * rebuilds the renderer's font texture afterwards. The text helpers read fonts and scale through
 * ui_look(), which falls back to a default look with scale 1 when UserData is unset.
 */
#include "ui_look.h"

#include <imgui_internal.h>

namespace {

// Latin Extended, Greek and Cyrillic besides Basic Latin: profile names, window titles and
// paths are often not ASCII.
constexpr ImWchar kUiRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF,
                                 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0xFFFD, 0xFFFD, 0};

ImFont* add_font(ImFontAtlas& atlas, std::span<const uint8_t> ttf, float size, const ImWchar* ranges) {
    ImFontConfig config;
    // The bytes belong to the sources, and the atlas must not free them.
    config.FontDataOwnedByAtlas = false;
    config.SizePixels = size;
    // With no font file, ImGui's built-in font is used at the requested size, and the ranges go
    // unused.
    if (ttf.empty()) return atlas.AddFontDefault(&config);
    // ImGui's API takes a non-const pointer, hence the const_cast on the sources' bytes.
    return atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(ttf.data()), static_cast<int>(ttf.size()), size, &config,
                                      ranges);
}

}  // namespace

void build_fonts(ImFontAtlas& atlas, const FontSources& sources, float scale, UiLook& look) {
    atlas.Clear();
    look.scale = scale;
    look.body = add_font(atlas, sources.ui, kBodySize * scale, kUiRanges);
    // MergeMode adds glyphs to the font added last. So the merge must come right after the body
    // font and before the heading. With no UI font file it is skipped entirely.
    if (!sources.ui.empty() && !sources.cjk.empty()) {
        ImFontConfig merge;
        merge.FontDataOwnedByAtlas = false;
        merge.MergeMode = true;
        merge.FontNo = sources.cjk_index;
        // Only the body font needs CJK: the larger sizes carry the program's own ASCII texts. The
        // common ideographs come with kana and full-width forms.
        atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(sources.cjk.data()), static_cast<int>(sources.cjk.size()),
                                   kBodySize * scale, &merge, atlas.GetGlyphRangesChineseSimplifiedCommon());
    }
    look.heading = add_font(atlas, sources.ui, kHeadingSize * scale, kUiRanges);
    look.size24 = add_font(atlas, sources.ui, 24 * scale, kUiRanges);
    look.size28 = add_font(atlas, sources.ui, 28 * scale, kUiRanges);
    // All fonts are rasterised here at once; the font pointers in look stay valid until the next
    // Clear.
    atlas.Build();
}

const UiLook& ui_look() {
    static const UiLook fallback;
    const auto* look = static_cast<const UiLook*>(ImGui::GetIO().UserData);
    // The fallback is a static, so the returned reference stays valid.
    return look ? *look : fallback;
}

// For example, at scale 1.5, px(140) gives 210.
float px(float logical) { return logical * ui_look().scale; }

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void red_text(std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
    // A wrap position of 0 wraps at the window's right edge.
    ImGui::PushTextWrapPos(0);
    text(s);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void heading(std::string_view s) {
    ImGui::PushFont(ui_look().heading);
    text(s);
    ImGui::PopFont();
}

bool button_in(ImFont* font, const char* label) {
    ImGui::PushFont(font);
    const bool clicked = ImGui::Button(label);
    ImGui::PopFont();
    return clicked;
}
