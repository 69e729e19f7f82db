#include "feedback.h"

#include "gui_app.h"

void feedback_dialog(GuiApp& app, bool can_send) { (void)app, (void)can_send; }
