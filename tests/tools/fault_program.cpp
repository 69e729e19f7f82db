// Faults on purpose once the daemon's fault report is installed, for its test: logs a line,
// then writes through a null pointer.
#include "fault_report.h"
#include "util.h"

int main() {
    util::LogGuard log = util::init_logging("fault_program.log");
    install_fault_report();
    util::debug("fault_program", "about to fault");
    volatile int* volatile target = nullptr;  // opaque to the compiler: a real store, not a trap
    *target = 1;
    return 0;
}
