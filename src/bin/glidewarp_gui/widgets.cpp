/*
 * Display names for the configuration enums that enum_combo lists. There is also the centred
 * two-button row that dialogs use.
 */
#include "widgets.h"

const char* display_name(cfg::RunningKind kind) {
    return kind == cfg::RunningKind::ActiveWindow ? "Active Window" : "Running";
}

const char* display_name(cfg::ProfileTriggerKind kind) {
    switch (kind) {
        case cfg::ProfileTriggerKind::WindowTitle: return "Window Title";
        case cfg::ProfileTriggerKind::BinaryPath: return "Binary Path";
        case cfg::ProfileTriggerKind::BinaryName: return "Binary Name";
    }
    // Reached only by a value outside the listed cases.
    return "Binary Name";
}

void middle_buttons(ImFont* font, const char* left, bool* left_clicked, const char* right, bool* right_clicked) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // For example, 400 pixels available with spacing 8 give (400 - 24) / 4 = 94. The left button
    // then starts at start + 102 and the right one at start + 204.
    const float column = (ImGui::GetContentRegionAvail().x - 3 * spacing) / 4;
    const float start = ImGui::GetCursorPosX();
    ImGui::PushFont(font);
    ImGui::SetCursorPosX(start + column + spacing);
    if (ImGui::Button(left)) *left_clicked = true;
    ImGui::SameLine(start + 2 * (column + spacing));
    if (ImGui::Button(right)) *right_clicked = true;
    ImGui::PopFont();
}
