#pragma once
// The system's own fonts, as font files in memory: GDI hands out the file of whatever face it
// picks, the same on Windows and under Wine (where the fonts folder may be empty).
#include <cstdint>
#include <vector>

#include "ui_look.h"

struct SystemFonts {
    std::vector<uint8_t> ui;   // "Segoe UI", or what the system offers in its place
    std::vector<uint8_t> cjk;  // a face with Chinese and Japanese glyphs; empty when none exists
    int cjk_index = 0;         // the face inside a collection

    FontSources sources() const { return FontSources{ui, cjk, cjk_index}; }
};

SystemFonts load_system_fonts();
