#pragma once
// Small widgets the views share.
#include <imgui.h>

#include <array>
#include <span>
#include <string_view>

#include "cfg.h"

const char* display_name(cfg::RunningKind kind);
const char* display_name(cfg::ProfileTriggerKind kind);

// A combo box over every value of an enumeration, by its display names; true when the user
// picked another value.
template <class Kind, size_t N>
bool enum_combo(const char* label, Kind* value, const std::array<Kind, N>& all) {
    bool changed = false;
    if (ImGui::BeginCombo(label, display_name(*value))) {
        for (Kind kind : all) {
            if (ImGui::Selectable(display_name(kind), kind == *value) && kind != *value) {
                *value = kind;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Two buttons side by side in the middle of four columns of equal width (the outer two stay
// empty), their text in `font`. Each out-parameter is set when its button is clicked.
void middle_buttons(ImFont* font, const char* left, bool* left_clicked, const char* right, bool* right_clicked);
