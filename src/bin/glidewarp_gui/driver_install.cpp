#include "driver_install.h"

#include "gui_app.h"

void start_install_driver(GuiApp& app) { (void)app; }
