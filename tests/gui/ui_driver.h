#pragma once
// Drives Dear ImGui headless, as a person at the keyboard and mouse would: runs frames without
// a back end, records every item ImGui adds (its label, rectangle and whether it was disabled)
// through the test engine's item hooks, and feeds clicks, typing and key presses.
//
//   UiDriver ui;
//   ui.frame(draw);                 // one frame: draw() runs between NewFrame and Render
//   ui.click("Save", draw);         // move, press, release: three frames
//   EXPECT_TRUE(ui.disabled("Save"));
//
// Labels match an item's visible text ("Browse"), or its whole label when it carries an id
// ("Browse##settings_file"); a widget that does not report its label (a combo box) is found
// by the id its whole label hashes to. Only one driver may exist at a time.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_look.h"

struct UiItem {
    ImGuiID id = 0;
    ImGuiID seed = 0;   // the ID stack's top where the item was added: id = hash(label, seed)
    std::string label;  // as given to ImGui, "##" part included; empty for widgets that do not report it
    ImRect rect;
    bool disabled = false;
};

class UiDriver {
public:
    using Draw = std::function<void()>;

    explicit UiDriver(ImVec2 display = ImVec2(640, 480));
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    void frame(const Draw& draw);
    void frames(int count, const Draw& draw);

    // The items of the last frame.
    const std::vector<UiItem>& items() const { return items_; }
    // The first item of the last frame with that label; null when there is none.
    const UiItem* find(std::string_view label) const;
    // All items of the last frame with that label, in the order they were drawn.
    std::vector<const UiItem*> find_all(std::string_view label) const;
    bool exists(std::string_view label) const { return find(label) != nullptr; }
    // Fails the test when there is no such item.
    bool disabled(std::string_view label) const;
    // True when the text the last frame drew (labels included) contains `needle`.
    bool shows_text(std::string_view needle) const;

    // Left click on the item's centre (`occurrence` picks among items of the same label):
    // three frames, the last of which is the one in which the widget reports the click.
    // Fails the test when there is no such item. Modifiers are held for the whole click.
    void click(std::string_view label, const Draw& draw, ImGuiKeyChord mods = 0, int occurrence = 0);
    // Types UTF-8 text into whatever has the keyboard focus.
    void type(std::string_view text, const Draw& draw);
    // Press and release of a key with modifiers (ImGuiMod_Ctrl, ...): two frames.
    void press(ImGuiKeyChord chord, const Draw& draw);
    // Press and release in the same frame as another key's (for "both in one frame").
    void press_together(ImGuiKey a, ImGuiKey b, const Draw& draw);

    const UiLook& look() const { return look_; }
    const std::string& debug_text() const { return text_; }

    // Called by the hooks.
    void on_item_add(ImGuiID id, const ImRect& rect, bool disabled);
    void on_item_info(ImGuiID id, const char* label);

private:
    void set_mods(ImGuiKeyChord mods, bool down);
    void resume_text_capture();

    ImGuiContext* context_ = nullptr;
    UiLook look_;
    std::vector<UiItem> items_;    // last complete frame
    std::vector<UiItem> current_;  // the frame being drawn
    std::string text_;  // everything the last frame drew as text
    FILE* text_file_ = nullptr;
};
