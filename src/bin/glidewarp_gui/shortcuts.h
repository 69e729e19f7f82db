#pragma once
// Key presses that a view takes out of the frame's input: once taken, no widget drawn later
// in the same frame sees the press (ImGui's key ownership, locked for this frame).
#include <imgui.h>

// A press of `key` in this frame with CTRL held (Shift or Alt held as well do not matter).
bool consume_ctrl_shortcut(ImGuiKey key);
// A press of `key` in this frame with CTRL not held.
bool consume_key_without_ctrl(ImGuiKey key);
// A press of `key` in this frame with no modifier held.
bool consume_plain_key(ImGuiKey key);

inline bool consume_save_shortcut() { return consume_ctrl_shortcut(ImGuiKey_S); }
inline bool consume_reset_shortcut() { return consume_ctrl_shortcut(ImGuiKey_R); }
inline bool consume_new_profile_shortcut() { return consume_ctrl_shortcut(ImGuiKey_N); }
