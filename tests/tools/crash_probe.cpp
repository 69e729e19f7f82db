// Faults on purpose with the GUI's crash handlers installed, so that a test can look at the
// crash box and the exit status:
//   crash_probe terminate   an exception reaches std::terminate
//   crash_probe hardware    an access violation
//   crash_probe fatal       the core library's fatal error
#include <cstring>
#include <stdexcept>

#include "crash_box_win.h"
#include "error.h"

namespace {

[[noreturn]] void throw_through_noexcept() noexcept { throw std::runtime_error("escaped a noexcept function"); }

}  // namespace

int main(int argc, char** argv) {
    install_crash_handlers();
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "terminate") == 0) throw_through_noexcept();
    if (std::strcmp(mode, "hardware") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (std::strcmp(mode, "fatal") == 0) fatal("the icon is broken");
    return 2;
}
