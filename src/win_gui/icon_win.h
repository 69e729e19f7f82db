#pragma once
// The program icon as a Win32 icon, for the tray and the windows.
#include "icon.h"
#include "win_gui/handle.h"

namespace win {

// A 32-bit icon with alpha from straight RGBA pixels; none when the system refuses it.
icon_handle icon_from_image(const icon::Image& image);

}  // namespace win
