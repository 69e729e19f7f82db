#pragma once
// The look every view shares: the fonts at the sizes the views ask for, the scale from
// logical pixels to the window's pixels, the red of error texts, and a few small widgets.
#include <imgui.h>

#include <cstdint>
#include <span>
#include <string_view>

struct UiLook {
    float scale = 1;  // window pixels per logical pixel (the monitor's DPI / 96)
    ImFont* body = nullptr;
    ImFont* heading = nullptr;
    ImFont* size24 = nullptr;
    ImFont* size28 = nullptr;
};

// The font files the atlas is built from; empty ones fall back to ImGui's built-in font,
// which shows only ASCII.
struct FontSources {
    std::span<const uint8_t> ui;   // a TrueType font with Latin, Greek and Cyrillic
    std::span<const uint8_t> cjk;  // a TrueType font or collection with Chinese and Japanese glyphs
    int cjk_index = 0;             // the face inside a collection
};

inline constexpr float kBodySize = 13;
inline constexpr float kHeadingSize = 18;

// Adds the four fonts to `atlas` at `scale` and fills the look's font fields. The atlas
// keeps pointers to the font data: the sources must outlive it.
void build_fonts(ImFontAtlas& atlas, const FontSources& sources, float scale, UiLook& look);

// The look of the current ImGui context (its io.UserData).
const UiLook& ui_look();
// A length in logical pixels, in the window's pixels.
float px(float logical);

inline constexpr ImVec4 kErrorRed = ImVec4(1.0f, 80 / 255.0f, 80 / 255.0f, 1.0f);

void red_text(std::string_view text);
void text(std::string_view text);
void heading(std::string_view text);
// A button whose text is drawn in `font`.
bool button_in(ImFont* font, const char* label);
// Starts a scope whose items are disabled while `enabled` is false; end it with ImGui::EndDisabled.
inline void begin_enabled(bool enabled) { ImGui::BeginDisabled(!enabled); }
