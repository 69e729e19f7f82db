#include "fault_report.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "daemon_app.h"
#include "util.h"

namespace {

const char* fault_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
        case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
        default: return "exception";
    }
}

// For an access violation: what the instruction tried, and where.
void describe_access(const EXCEPTION_RECORD& r, char* out, size_t size) {
    out[0] = '\0';
    if (r.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r.NumberParameters < 2) return;
    const ULONG_PTR kind = r.ExceptionInformation[0];
    const char* verb = kind == 0 ? "reading" : kind == 1 ? "writing" : "executing";
    std::snprintf(out, size, " %s address 0x%016llX", verb, static_cast<unsigned long long>(r.ExceptionInformation[1]));
}

// "glidewarp.exe+0x1A2B" with a separate symbol file this names the source line; the
// absolute address alone does not, as the image is loaded at a different base each run.
void describe_place(const void* address, char* out, size_t size) {
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) ||
        GetModuleFileNameW(module, path, MAX_PATH) == 0) {
        std::snprintf(out, size, "0x%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
        return;
    }
    const wchar_t* name = std::wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    std::snprintf(out, size, "%ls+0x%llX (0x%016llX)", name,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
}

// Runs on the faulting thread, whose state may be broken: the line for standard error is
// built in fixed buffers and written first; logging and flushing come after.
LONG WINAPI report_fault(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& r = *info->ExceptionRecord;
    char access[64];
    char place[MAX_PATH + 64];
    char fault[sizeof access + sizeof place + 64];
    char line[sizeof fault + 16];
    describe_access(r, access, sizeof access);
    describe_place(r.ExceptionAddress, place, sizeof place);
    std::snprintf(fault, sizeof fault, "%s (0x%08lX)%s at %s", fault_name(r.ExceptionCode),
                  static_cast<unsigned long>(r.ExceptionCode), access, place);
    const int n = std::snprintf(line, sizeof line, "Error: %s\n", fault);
    DWORD wrote = 0;
    if (n > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &wrote, nullptr);

    util::error(kTarget, "unhandled exception", {util::field_raw("err", fault)});
    util::flush_logs();
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void install_fault_report() { SetUnhandledExceptionFilter(report_fault); }
