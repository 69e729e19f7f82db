/*
 * Runs Dear ImGui with no back end and records what each frame drew, so tests can find widgets by
 * label and act on them. ImGui's test-engine hooks reach the one live driver through g_driver:
 * ItemAdd appends an item with its rectangle, disabled flag and ID-stack seed to current_, and
 * ItemInfo then fills in its label. frame() runs the caller's draw between NewFrame and Render,
 * captures all logged text into an in-memory file, and only then moves current_ into items_, so
 * queries always see the last complete frame. The input helpers queue events on the IO and run the
 * frames ImGui needs to turn them into clicks and key presses.
 */
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>

namespace {

// Set by the constructor and cleared by the destructor; the hooks are free functions without a
// user pointer, so they reach the driver only through this, which is why one driver may exist at a
// time.
UiDriver* g_driver = nullptr;

// The label's visible part: what stands before "##".
std::string_view visible(std::string_view label) { return label.substr(0, label.find("##")); }

// An item matches when its full label equals the query; when it reported a label, a query without
// "##" also matches its visible part, so "Browse" finds "Browse##settings_file" but "Browse##x"
// does not. An unlabelled item matches when the query hashed with the item's seed gives its id.
bool matches(const UiItem& item, std::string_view label) {
    if (item.label == label) return true;
    if (!item.label.empty()) return label.find("##") == std::string_view::npos && visible(item.label) == label;
    return item.id == ImHashStr(label.data(), label.size(), item.seed);
}

}  // namespace

// ---- the test engine's hooks, which ImGui calls when compiled with IMGUI_ENABLE_TEST_ENGINE

void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* item_data) {
    // Only the disabled flag is read from the item data; a null item_data counts as enabled.
    if (g_driver) g_driver->on_item_add(id, bb, item_data && (item_data->InFlags & ImGuiItemFlags_Disabled));
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID id, const char* label, ImGuiItemStatusFlags) {
    // A null label is skipped, leaving the recorded item's label empty.
    if (g_driver && label) g_driver->on_item_info(id, label);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }

// ---- the driver

UiDriver::UiDriver(ImVec2 display) {
    g_driver = this;
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    // Without this flag ImGui calls no item hooks, and no items would be recorded.
    context_->TestEngineHookItems = true;
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log file is read or written, so each driver starts without saved window state and
    // leaves no files behind.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // ImGui needs the font atlas built before the first NewFrame; the fetched pixels themselves go
    // unused.
    build_fonts(*io.Fonts, FontSources{}, 1.0f, look_);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    io.UserData = &look_;
}

UiDriver::~UiDriver() {
    ImGui::DestroyContext(context_);
    g_driver = nullptr;
}

void UiDriver::frame(const Draw& draw) {
    ImGui::SetCurrentContext(context_);
    // Clears leftovers so that only items added during this frame reach items_.
    current_.clear();
    ImGui::NewFrame();
    char* captured = nullptr;
    size_t captured_size = 0;
    // The memstream buffer and size are only valid after fclose, which is why text_ is assigned
    // after closing and the buffer then released with free.
    text_file_ = open_memstream(&captured, &captured_size);
    resume_text_capture();
    draw();
    // Ends any logging still on before the file is closed, so ImGui keeps no hold on the closed
    // stream.
    ImGui::LogFinish();
    std::fclose(text_file_);
    text_file_ = nullptr;
    text_.assign(captured, captured_size);
    std::free(captured);
    ImGui::Render();
    // items_ changes only once the frame is complete, so hooks firing during draw never disturb
    // what queries see.
    items_ = std::move(current_);
    current_.clear();
}

void UiDriver::frames(int count, const Draw& draw) {
    for (int i = 0; i < count; ++i) frame(draw);
}

// ImGui stops logging at the End of every top-level window; every Begin and every item
// passes through the hooks, which start it again, so all the frame's text is captured.
// ImGui's TTY log type writes to the file it is given and never closes it.
void UiDriver::resume_text_capture() {
    ImGuiContext& g = *GImGui;
    // Returns early while logging is already on, and outside frame(), where no file is open.
    if (g.LogEnabled || !text_file_) return;
    g.LogEnabled = true;
    g.LogType = ImGuiLogType_TTY;
    g.LogFile = text_file_;
    g.LogDepthRef = 0;
    // An FLT_MAX line position and the first-item flag make the next logged text start a fresh
    // line, as a newly started log would.
    g.LogLinePosY = FLT_MAX;
    g.LogLineFirstItem = true;
}

void UiDriver::on_item_add(ImGuiID id, const ImRect& rect, bool disabled) {
    resume_text_capture();
    const ImGuiWindow* window = GImGui->CurrentWindow;
    // The seed is the ID stack's top when the item is added, 0 outside any window; find hashes an
    // unlabelled query with it.
    const ImGuiID seed = window && !window->IDStack.empty() ? window->IDStack.back() : 0;
    current_.push_back(UiItem{id, seed, {}, rect, disabled});
}

void UiDriver::on_item_info(ImGuiID id, const char* label) {
    // Searched from the newest item back, as the info call follows the add for the same id; an id
    // with no recorded item is ignored.
    for (auto it = current_.rbegin(); it != current_.rend(); ++it) {
        if (it->id == id) {
            it->label = label;
            return;
        }
    }
}

// The returned pointer lives in items_, so it stays valid only until the next frame replaces them.
const UiItem* UiDriver::find(std::string_view label) const {
    for (const auto& item : items_)
        if (matches(item, label)) return &item;
    return nullptr;
}

std::vector<const UiItem*> UiDriver::find_all(std::string_view label) const {
    std::vector<const UiItem*> out;
    for (const auto& item : items_)
        if (matches(item, label)) out.push_back(&item);
    return out;
}

bool UiDriver::disabled(std::string_view label) const {
    const UiItem* item = find(label);
    // EXPECT rather than ASSERT: a missing item fails the test but the method still returns false.
    EXPECT_NE(item, nullptr) << "no item \"" << label << "\" in the last frame";
    return item && item->disabled;
}

bool UiDriver::shows_text(std::string_view needle) const { return text_.find(needle) != std::string::npos; }

void UiDriver::set_mods(ImGuiKeyChord mods, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    // Each modifier bit in the chord becomes its own key event, so Ctrl|Shift presses both keys.
    for (ImGuiKey mod : {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super})
        if (mods & mod) io.AddKeyEvent(mod, down);
}

void UiDriver::click(std::string_view label, const Draw& draw, ImGuiKeyChord mods, int occurrence) {
    auto all = find_all(label);
    // occurrence counts matches in draw order; when it is out of range the test is marked failed
    // and click returns without sending input.
    ASSERT_LT(static_cast<size_t>(occurrence), all.size()) << "no item \"" << label << "\" to click";
    const ImVec2 centre = all[occurrence]->rect.GetCenter();
    ImGuiIO& io = ImGui::GetIO();
    // The first frame moves the mouse and applies modifiers so hovering is settled, the second
    // presses and the third releases, the frame in which an ImGui button reports the click.
    io.AddMousePosEvent(centre.x, centre.y);
    set_mods(mods, true);
    frame(draw);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    frame(draw);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    frame(draw);
    set_mods(mods, false);  // taken by the next frame: the last one recorded is the click's
}

void UiDriver::type(std::string_view text, const Draw& draw) {
    // Copied into a std::string to get a null-terminated string; two frames then run after the
    // characters are queued.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frames(2, draw);
}

void UiDriver::press(ImGuiKeyChord chord, const Draw& draw) {
    // The key is the chord with modifier bits masked off: ImGuiMod_Ctrl | ImGuiKey_N gives
    // ImGuiKey_N, with Ctrl pressed alongside it.
    const auto key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
    ImGuiIO& io = ImGui::GetIO();
    set_mods(chord, true);
    io.AddKeyEvent(key, true);
    frame(draw);
    io.AddKeyEvent(key, false);
    // Modifiers are released together with the key, so the first frame sees the whole chord down
    // and the second sees it all up.
    set_mods(chord, false);
    frame(draw);
}

void UiDriver::press_together(ImGuiKey a, ImGuiKey b, const Draw& draw) {
    ImGuiIO& io = ImGui::GetIO();
    // Both keys go down in one frame and up in the next, so the drawing code sees both pressed in
    // the same frame.
    io.AddKeyEvent(a, true);
    io.AddKeyEvent(b, true);
    frame(draw);
    io.AddKeyEvent(a, false);
    io.AddKeyEvent(b, false);
    frame(draw);
}
