/*
 * Each check tests its modifier rule before it claims the key, so a press that fails the rule is
 * left for other widgets. Repeats from a held key never count.
 */
#include "shortcuts.h"

#include <imgui_internal.h>

namespace {

bool take_press(ImGuiKey key) {
    if (!ImGui::IsKeyPressed(key, false)) return false;
    ImGui::SetKeyOwner(key, ImGuiKeyOwner_Any, ImGuiInputFlags_LockThisFrame);
    return true;
}

}  // namespace

bool consume_ctrl_shortcut(ImGuiKey key) { return ImGui::GetIO().KeyCtrl && take_press(key); }

bool consume_key_without_ctrl(ImGuiKey key) { return !ImGui::GetIO().KeyCtrl && take_press(key); }

bool consume_plain_key(ImGuiKey key) {
    const ImGuiIO& io = ImGui::GetIO();
    return !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper && take_press(key);
}
