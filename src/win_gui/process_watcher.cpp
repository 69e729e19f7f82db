// Process creation and end through WMI notification queries, reported to a plain callback.
// Diagnostics go to standard output without a prefix.
#include "win_gui/process_watcher.h"

#include <psapi.h>

#include <cstdio>
#include <iostream>
#include <new>

namespace {

// Size in UTF-16 units, terminator included, of every path and name buffer below.
constexpr DWORD kPathUnits = 260;

// Owns one VARIANT: starts empty, and VariantClear at scope end frees whatever a Get put in it,
// such as the BSTR behind event.name.
struct Variant {
    VARIANT value;
    Variant() { VariantInit(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&value); }
};

// The text ends in "0x" and the HRESULT follows in hex; the stream is set back to decimal
// afterwards.
void print_failure(const char* text, HRESULT code) {
    std::cout << text << std::hex << static_cast<uint32_t>(code) << std::dec << std::endl;
}

// The long image path of an open process into `out`, which is "(unknown)" when the long
// form does not fit; null when the path cannot be read at all.
const wchar_t* long_image_path(HANDLE process, wchar_t (&out)[kPathUnits]) {
    wchar_t image[kPathUnits] = {};
    DWORD size = kPathUnits;
    // On success size becomes the length written; a zero length is taken as no path.
    QueryFullProcessImageNameW(process, 0, image, &size);
    if (size == 0) return nullptr;
    // Presetting out is what leaves "(unknown)" in it when GetLongPathNameW does not write the
    // long form.
    wcscpy(out, L"(unknown)");
    return GetLongPathNameW(image, out, kPathUnits) != 0 ? out : nullptr;
}

// ProcessId may come as a signed or unsigned 32-bit variant; any other type, including the empty
// one a failed Get leaves, gives 0.
uint32_t variant_uint32(const VARIANT& v) {
    switch (v.vt) {
        case VT_I4: return static_cast<uint32_t>(v.lVal);
        case VT_UI4: return v.ulVal;
        default: return 0;
    }
}

void report(const ProcessEvent& event, ProcessEventCallback callback, void* user_data) {
    if (callback) callback(&event, user_data);
}

// Builds one EventSink and wraps it in an unsecured-apartment stub, the IWbemObjectSink WMI will
// call; every failure leaves its HRESULT in w.result for the caller to test.
void make_stub(ProcessWatcher& w, uint32_t kind, com_ptr<EventSink>& sink, com_ptr<IUnknown>& stub,
               com_ptr<IWbemObjectSink>& stub_sink) {
    sink.reset(new (std::nothrow) EventSink(kind, w.callback, w.user_data));
    if (!sink) {
        w.result = E_OUTOFMEMORY;
        return;
    }
    w.result = w.apartment.get()->CreateObjectStub(sink.get(), stub.put());
    if (FAILED(w.result)) return;
    w.result = stub.get()->QueryInterface(IID_IWbemObjectSink, reinterpret_cast<void**>(stub_sink.put()));
}

// A query already subscribed is left alone, so process_watcher_subscribe can be called again to
// retry only the one that failed.
void subscribe(ProcessWatcher& w, bool& subscribed, const wchar_t* query, IWbemObjectSink* stub_sink) {
    if (subscribed) return;
    bstr_handle language(SysAllocString(L"WQL"));
    bstr_handle text(SysAllocString(query));
    // WBEM_FLAG_SEND_STATUS makes WMI call SetStatus as well, whose lines are printed there.
    const HRESULT hr = w.services.get()->ExecNotificationQueryAsync(language.get(), text.get(), WBEM_FLAG_SEND_STATUS,
                                                                    nullptr, stub_sink);
    if (SUCCEEDED(hr)) {
        subscribed = true;
    } else {
        std::printf("ExecNotificationQueryAsync failed with = 0x%lX\n", static_cast<unsigned long>(hr));
        std::fflush(stdout);
    }
}

// Runs the creation steps in order, stopping at the first that fails.
bool create_steps(ProcessWatcher& w, const ProcessWatcherConfig& config) {
    // Each step's HRESULT stays in w.result because subscribe, scan and destroy test it later;
    // after a failure the first two do nothing and destroy skips cancelling.
    w.result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(w.result)) {
        print_failure("Failed to initialize COM library. Error code = 0x", w.result);
        return false;
    }
    // Recorded so destroy calls CoUninitialize only when this succeeded.
    w.com_initialized = true;

    const HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // RPC_E_TOO_LATE means the process's security is already set, which is accepted; w.result
    // keeps the success from CoInitializeEx.
    if (FAILED(security) && security != RPC_E_TOO_LATE) {
        w.result = security;
        print_failure("Failed to initialize security. Error code = 0x", w.result);
        return false;
    }

    w.result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(w.locator.put()));
    if (FAILED(w.result)) {
        print_failure("Failed to create IWbemLocator object. Err code = 0x", w.result);
        return false;
    }

    {
        // The BSTR lives only as long as ConnectServer needs it; w.result is tested after the
        // block.
        bstr_handle ns(SysAllocString(L"ROOT\\CIMV2"));
        w.result = w.locator.get()->ConnectServer(ns.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                  w.services.put());
    }
    if (FAILED(w.result)) {
        print_failure("Could not connect. Error code = 0x", w.result);
        return false;
    }
    std::cout << "Connected to ROOT\\CIMV2 WMI namespace" << std::endl;

    w.result = CoSetProxyBlanket(w.services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(w.result)) {
        print_failure("Could not set proxy blanket. Error code = 0x", w.result);
        return false;
    }

    // The stubs made below come from this apartment.
    w.result = CoCreateInstance(CLSID_UnsecuredApartment, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnsecuredApartment,
                                reinterpret_cast<void**>(w.apartment.put()));
    if (FAILED(w.result)) return false;

    // The scan runs before any sink exists and reports straight to the callback, on this thread,
    // while creation is still under way.
    if (config.scan_running) process_watcher_scan_running(&w);

    // The deletion stub is made only when the creation stub succeeded; a failure of either makes
    // create_steps false and destroy releases what exists.
    make_stub(w, ProcessCreated, w.creation_sink, w.creation_stub, w.creation_stub_sink);
    if (FAILED(w.result)) return false;
    make_stub(w, ProcessDeleted, w.deletion_sink, w.deletion_stub, w.deletion_stub_sink);
    return SUCCEEDED(w.result);
}

}  // namespace

// Answers for IUnknown and IWbemObjectSink with the same pointer and adds a reference; any other
// interface gets null.
HRESULT STDMETHODCALLTYPE EventSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWbemObjectSink) {
        *out = static_cast<IWbemObjectSink*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE EventSink::AddRef() { return InterlockedIncrement(&references_); }

// The object deletes itself with its last reference, so count is returned from the local copy and
// nothing touches members afterwards.
ULONG STDMETHODCALLTYPE EventSink::Release() {
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return count;
}

// For each object pulls TargetInstance, the Win32_Process it is about, and from it ProcessId and
// Name; a step that fails leaves its field 0 or null and the event is still reported.
HRESULT STDMETHODCALLTYPE EventSink::Indicate(LONG count, IWbemClassObject** objects) {
    for (LONG i = 0; i < count; ++i) {
        if (!objects || !objects[i]) continue;
        Variant target, id, name;
        com_ptr<IWbemClassObject> instance;
        if (SUCCEEDED(objects[i]->Get(L"TargetInstance", 0, &target.value, nullptr, nullptr)) &&
            (target.value.vt == VT_UNKNOWN || target.value.vt == VT_DISPATCH) && target.value.punkVal) {
            target.value.punkVal->QueryInterface(IID_IWbemClassObject, reinterpret_cast<void**>(instance.put()));
        }
        if (instance) {
            instance.get()->Get(L"ProcessId", 0, &id.value, nullptr, nullptr);
            instance.get()->Get(L"Name", 0, &name.value, nullptr, nullptr);
        }

        ProcessEvent event{};
        event.kind = static_cast<ProcessEventKind>(kind_);
        event.process_id = variant_uint32(id.value);
        // name points into the BSTR owned by `name`, freed when this iteration ends, which is why
        // a ProcessEvent is valid only during the callback.
        event.name = name.value.vt == VT_BSTR ? name.value.bstrVal : nullptr;
        event.path = nullptr;
        wchar_t path[kPathUnits];
        // Opening fails when the process is gone or not accessible, and path then stays null.
        if (kernel_handle process{OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, event.process_id)})
            event.path = long_image_path(process.get(), path);

        report(event, callback_, user_data_);
    }
    return WBEM_S_NO_ERROR;
}

// Only prints the status WMI reports for the queries; the watcher is not changed.
HRESULT STDMETHODCALLTYPE EventSink::SetStatus(LONG flags, HRESULT result, BSTR, IWbemClassObject*) {
    if (flags == WBEM_STATUS_COMPLETE)
        std::printf("Call complete. hResult = 0x%lX\n", static_cast<unsigned long>(result));
    else if (flags == WBEM_STATUS_PROGRESS)
        std::printf("Call in progress.\n");
    std::fflush(stdout);
    return WBEM_S_NO_ERROR;
}

extern "C" {

ProcessWatcher* process_watcher_create(const ProcessWatcherConfig* config) {
    // The nothrow new turns an allocation failure into a null return instead of an exception
    // crossing the C boundary.
    auto* watcher = new (std::nothrow) ProcessWatcher();
    if (!watcher) return nullptr;
    watcher->callback = config->callback;
    watcher->user_data = config->user_data;
    if (create_steps(*watcher, *config)) return watcher;
    // Releases whatever the steps made before the one that failed.
    process_watcher_destroy(watcher);
    return nullptr;
}

void process_watcher_subscribe(ProcessWatcher* watcher) {
    // After a failed creation step the stub sinks may not exist, so nothing is subscribed.
    if (FAILED(watcher->result)) return;
    subscribe(*watcher, watcher->creation_subscribed,
              L"SELECT * FROM __InstanceCreationEvent WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'",
              watcher->creation_stub_sink.get());
    subscribe(*watcher, watcher->deletion_subscribed,
              L"SELECT * FROM __InstanceDeletionEvent WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'",
              watcher->deletion_stub_sink.get());
}

void process_watcher_destroy(ProcessWatcher* watcher) {
    if (!watcher) return;
    // Cancelling runs only when every creation step succeeded, the only case in which a subscribed
    // flag can be set.
    if (SUCCEEDED(watcher->result)) {
        if (watcher->creation_subscribed) {
            watcher->services.get()->CancelAsyncCall(watcher->creation_stub_sink.get());
            watcher->creation_subscribed = false;
        }
        if (watcher->deletion_subscribed) {
            watcher->services.get()->CancelAsyncCall(watcher->deletion_stub_sink.get());
            watcher->deletion_subscribed = false;
        }
    }
    // Stubs and sinks go before the services and the locator, and every COM object before
    // CoUninitialize.
    watcher->creation_stub.reset();
    watcher->creation_sink.reset();
    watcher->creation_stub_sink.reset();
    watcher->deletion_stub.reset();
    watcher->deletion_sink.reset();
    watcher->deletion_stub_sink.reset();
    watcher->services.reset();
    watcher->locator.reset();
    watcher->apartment.reset();
    if (watcher->com_initialized) CoUninitialize();
    delete watcher;
}

void process_watcher_scan_running(ProcessWatcher* watcher) {
    if (FAILED(watcher->result)) return;
    // Room for 8192 ids; EnumProcesses reports in bytes how much it filled, so the count is bytes
    // / sizeof(DWORD).
    DWORD ids[8192];
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof ids, &bytes) || bytes == 0) return;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        // Zero ids are skipped.
        if (ids[i] == 0) continue;
        kernel_handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]));
        if (!process) continue;
        HMODULE module = nullptr;
        DWORD needed = 0;
        // Only the first module, the executable, is asked for, and its base name becomes
        // event.name; a process whose modules cannot be listed is not reported.
        if (!EnumProcessModules(process.get(), &module, sizeof module, &needed)) continue;

        wchar_t name[kPathUnits];
        wchar_t path[kPathUnits];
        ProcessEvent event{};
        event.kind = ProcessCreated;
        event.process_id = ids[i];
        event.name = GetModuleBaseNameW(process.get(), module, name, kPathUnits) != 0 ? name : nullptr;
        event.path = long_image_path(process.get(), path);
        // Every running process goes out as a ProcessCreated event, the same kind a newly started
        // process gives.
        report(event, watcher->callback, watcher->user_data);
    }
}

}  // extern "C"
