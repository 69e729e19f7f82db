#pragma once
// A hardware fault (an access violation, a stack overflow) ends the process without unwinding,
// so neither the C++ terminate handler nor the log guard runs. This filter writes "Error: "
// with the fault's code and address to standard error, logs it, and flushes the log before
// the process ends with the fault's code as its status.
void install_fault_report();
