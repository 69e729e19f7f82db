// The process watcher: creation where WMI is incomplete, the event sink fed with stand-in
// WMI objects, the start-up scan, and the watcher thread's process filter.
#include "win_gui/process_watcher.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/stdout_capture.h"
#include "win.h"

namespace {

// Wine exports wine_get_version from its ntdll and Windows does not, so finding that export tells
// the two apart; the create test expects different results on each.
bool is_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// GetLongPathNameW expands any 8.3 short components in the module path, so the result can be
// compared with the full path the watcher reports for this process; if the call fails it returns 0
// and the string is empty.
std::wstring own_long_path() {
    wchar_t path[MAX_PATH], long_path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const DWORD n = GetLongPathNameW(path, long_path, MAX_PATH);
    return std::wstring(long_path, n);
}

// One callback report, copied into owned strings so the checks can run after the callback has
// returned; a null name or path becomes nullopt.
struct Seen {
    ProcessEventKind kind;
    uint32_t process_id;
    std::optional<std::wstring> name;
    std::optional<std::wstring> path;
};

// Matches the watcher's callback signature; user_data must point at a std::vector<Seen>, and each
// call appends one entry in the order the reports arrive.
void record(const ProcessEvent* event, void* user_data) {
    auto& seen = *static_cast<std::vector<Seen>*>(user_data);
    auto text = [](const wchar_t* t) { return t ? std::optional<std::wstring>(t) : std::nullopt; };
    seen.push_back({event->kind, event->process_id, text(event->name), text(event->path)});
}

// Where WMI lacks the unsecured apartment (under Wine), creation must print only its connection
// line, return null and report nothing; elsewhere creation succeeds, so the watcher is destroyed
// and the test is skipped.
TEST(ProcessWatcherCreate, WithoutTheUnsecuredApartmentPrintsItsLineAndGivesNull) {
    std::vector<Seen> seen;
    ProcessWatcherConfig config{};
    config.scan_running = 1;
    config.callback = record;
    config.user_data = &seen;

    StdoutCapture capture;
    ProcessWatcher* watcher = process_watcher_create(&config);
    capture.restore();
    // Stdout is restored before any expectation, so that test-framework output is not taken into
    // the captured text.
    if (!is_wine()) {
        EXPECT_NE(watcher, nullptr);
        process_watcher_destroy(watcher);
        GTEST_SKIP() << "WMI is complete here";
    }
    EXPECT_EQ(watcher, nullptr);
    EXPECT_EQ(capture.text(), "Connected to ROOT\\CIMV2 WMI namespace\n");
    EXPECT_TRUE(seen.empty()) << "the scan comes after the apartment";

    // COM was given back: this thread starts a fresh apartment.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // CoInitializeEx returns S_OK only on a thread with no apartment yet and S_FALSE on one that
    // already has one, so S_OK proves the failed create uninitialised COM.
    EXPECT_EQ(again, S_OK);
    if (SUCCEEDED(again)) CoUninitialize();
}

// The sink is built with a reference count of 1, and each successful QueryInterface adds one.
TEST(EventSink, AnswersOnlyForItsInterfacesAndCountsReferences) {
    auto* sink = new EventSink(ProcessCreated, nullptr, nullptr);
    void* out = nullptr;
    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(sink));
    EXPECT_EQ(sink->QueryInterface(IID_IWbemObjectSink, &out), S_OK);
    EXPECT_EQ(out, static_cast<IWbemObjectSink*>(sink));

    // A non-null start value proves that a failed QueryInterface writes null into the out pointer
    // instead of leaving it untouched.
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(sink->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // 1 from construction + 2 from the QueryInterface calls = 3, so AddRef gives 4 and four
    // Releases bring it to 0.
    EXPECT_EQ(sink->AddRef(), 4u);
    EXPECT_EQ(sink->Release(), 3u);
    EXPECT_EQ(sink->Release(), 2u);
    EXPECT_EQ(sink->Release(), 1u);
    EXPECT_EQ(sink->Release(), 0u);  // deleted
}

// A WMI object that holds a few properties; everything else is not implemented.
class FakeObject final : public IWbemClassObject {
public:
    // Values are owned by the map and cleared in the destructor; a VT_UNKNOWN entry holds one
    // reference on its object.
    std::map<std::wstring, VARIANT> properties;
    LONG references = 1;

    // VariantClear frees BSTRs and releases VT_UNKNOWN objects.
    ~FakeObject() {
        for (auto& [name, value] : properties) VariantClear(&value);
    }
    // Stored as VT_I4, which is the variant type this reads back as.
    void set_uint32(const wchar_t* name, LONG value) {
        VARIANT& v = properties[name];
        v.vt = VT_I4;
        v.lVal = value;
    }
    void set_text(const wchar_t* name, const wchar_t* value) {
        VARIANT& v = properties[name];
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(value);
    }
    // The AddRef taken here is what VariantClear gives back in the destructor.
    void set_object(const wchar_t* name, IUnknown* value) {
        VARIANT& v = properties[name];
        v.vt = VT_UNKNOWN;
        v.punkVal = value;
        value->AddRef();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IWbemClassObject) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Never deletes, because every FakeObject lives on the test's stack; the count only lets tests
    // check that the sink released what it took.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }  // owned by the test
    // VariantInit comes first because VariantCopy clears its destination before copying, and an
    // uninitialised VARIANT would be freed as garbage; the copy duplicates BSTRs and AddRefs
    // objects, so the caller must VariantClear it.
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE*, LONG*) override {
        const auto it = properties.find(name);
        if (it == properties.end()) return WBEM_E_NOT_FOUND;
        VariantInit(value);
        return VariantCopy(value, &it->second);
    }

    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
};

// A __InstanceCreationEvent or __InstanceDeletionEvent around a Win32_Process.
struct FakeEvent {
    // Declared before event so that it is destroyed after it: event's destructor releases its
    // reference on process, which must still exist then.
    FakeObject process;
    FakeObject event;
    FakeEvent(LONG pid, const wchar_t* name) {
        process.set_uint32(L"ProcessId", pid);
        if (name) process.set_text(L"Name", name);
        event.set_object(L"TargetInstance", &process);
    }
};

// Three events exercise three cases: this process's own id, so a path can be found; an id with no
// process, so there is no path; and one with no Name property, so there is no name.
TEST(EventSink, IndicateReportsEachEventWithTheSinksKindAndReleasesWhatItRead) {
    std::vector<Seen> seen;
    auto* creation = new EventSink(ProcessCreated, record, &seen);
    auto* deletion = new EventSink(ProcessDeleted, record, &seen);

    FakeEvent running(static_cast<LONG>(GetCurrentProcessId()), L"rawaccel.exe");
    FakeEvent gone(0x7FFFFFF0, L"gone.exe");  // no such process
    FakeEvent nameless(0x7FFFFFF4, nullptr);
    IWbemClassObject* created[] = {&running.event, &nameless.event};
    IWbemClassObject* deleted[] = {&gone.event};
    EXPECT_EQ(creation->Indicate(2, created), WBEM_S_NO_ERROR);
    EXPECT_EQ(deletion->Indicate(1, deleted), WBEM_S_NO_ERROR);
    // A count of 0 must report nothing even though the array is not empty, which is why exactly 3
    // reports are expected below.
    EXPECT_EQ(creation->Indicate(0, created), WBEM_S_NO_ERROR);
    // One Release each balances the construction reference, which leaves the sinks at 0.
    creation->Release();
    deletion->Release();

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, ProcessCreated);
    EXPECT_EQ(seen[0].process_id, GetCurrentProcessId());
    EXPECT_EQ(seen[0].name, L"rawaccel.exe");
    EXPECT_EQ(seen[0].path, own_long_path());
    EXPECT_EQ(seen[1].kind, ProcessCreated);
    EXPECT_EQ(seen[1].process_id, 0x7FFFFFF4u);
    EXPECT_EQ(seen[1].name, std::nullopt);
    EXPECT_EQ(seen[2].kind, ProcessDeleted);
    EXPECT_EQ(seen[2].name, L"gone.exe");
    EXPECT_EQ(seen[2].path, std::nullopt);

    for (FakeEvent* e : {&running, &gone, &nameless}) {
        // The test's initial 1 plus set_object's AddRef gives 2, so every reference the sink took
        // while reading TargetInstance was released again.
        EXPECT_EQ(e->process.references, 2) << "one held by the event's property, one by the test";
        EXPECT_EQ(e->event.references, 1);
    }
}

// Completion prints the hResult in hexadecimal without padding (S_OK shows as 0x0), progress
// prints a fixed line, and any other status prints nothing; every call returns WBEM_S_NO_ERROR.
TEST(EventSink, SetStatusPrintsCompletionAndProgressOnly) {
    auto* sink = new EventSink(ProcessCreated, nullptr, nullptr);
    StdoutCapture capture;
    EXPECT_EQ(sink->SetStatus(WBEM_STATUS_COMPLETE, static_cast<HRESULT>(0x80041017), nullptr, nullptr),
              WBEM_S_NO_ERROR);
    EXPECT_EQ(sink->SetStatus(WBEM_STATUS_PROGRESS, S_OK, nullptr, nullptr), WBEM_S_NO_ERROR);
    EXPECT_EQ(sink->SetStatus(WBEM_STATUS_REQUIREMENTS, S_OK, nullptr, nullptr), WBEM_S_NO_ERROR);
    EXPECT_EQ(sink->SetStatus(WBEM_STATUS_COMPLETE, S_OK, nullptr, nullptr), WBEM_S_NO_ERROR);
    capture.restore();
    sink->Release();
    EXPECT_EQ(capture.text(),
              "Call complete. hResult = 0x80041017\n"
              "Call in progress.\n"
              "Call complete. hResult = 0x0\n");
}

// The watcher is built directly, not through process_watcher_create, so only the scan runs and no
// WMI subscription is made.
TEST(ProcessWatcherScan, ReportsRunningProcessesOnceWithNameAndPath) {
    std::vector<Seen> seen;
    ProcessWatcher watcher;
    watcher.callback = record;
    watcher.user_data = &seen;
    process_watcher_scan_running(&watcher);

    int own = 0;
    std::map<uint32_t, int> per_id;
    for (const Seen& s : seen) {
        EXPECT_EQ(s.kind, ProcessCreated);
        EXPECT_NE(s.process_id, 0u);
        ++per_id[s.process_id];
        if (s.process_id != GetCurrentProcessId()) continue;
        ++own;
        EXPECT_EQ(s.name, L"test_process_watcher.exe");
        EXPECT_EQ(s.path, own_long_path());
    }
    EXPECT_EQ(own, 1);
    // No process id may be reported twice in one scan.
    for (const auto& [id, count] : per_id) EXPECT_EQ(count, 1) << "process " << id;

    seen.clear();
    // With the watcher's result set to a failure code, the scan reports nothing.
    watcher.result = E_FAIL;
    process_watcher_scan_running(&watcher);
    EXPECT_TRUE(seen.empty());
}

struct FilterCase {
    const char* name;
    ProcessEventKind kind;
    const wchar_t* process_name;
    // The expected RawAccelRunning value when a report is due.
    std::optional<bool> running;  // none: no report
};

// The name field becomes the suffix of each instance's test name through the lambda given to
// INSTANTIATE_TEST_SUITE_P.
class ProcessFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(ProcessFilter, OnlyRawAccelsProgramIsReported) {
    // The watch channel is shared by all instances, so it is drained first; otherwise events left
    // over from an earlier case would be read as this case's events.
    win::detail::create_watch_channel();
    chan::Receiver<win::WatchEvent> rx = win::watch_receiver();
    while (rx.try_recv().ready()) {
    }
    const FilterCase& c = GetParam();
    const ProcessEvent event{c.kind, 1234, c.process_name, L"C:\\Program Files\\RawAccel\\rawaccel.exe"};
    // The watcher is not needed to filter events, so null user data is passed.
    on_process_event(&event, nullptr);
    emit_rawaccel_process(true);  // a marker: everything before it has arrived
    std::vector<win::WatchEvent> got;
    while (true) {
        auto poll = rx.recv_for(std::chrono::seconds(20));
        ASSERT_TRUE(poll.ready());
        got.push_back(*poll.item);
        // One event is expected when nothing should be reported (only the marker), and two when
        // the filter forwards the event ahead of the marker.
        if (got.size() == (c.running ? 2u : 1u)) break;
    }
    if (c.running) {
        EXPECT_EQ(got[0], win::WatchEvent(win::RawAccelRunning{*c.running}));
    }
    EXPECT_EQ(got.back(), win::WatchEvent(win::RawAccelRunning{true}));
    // Nothing may follow the marker, so the filter sent at most one event.
    EXPECT_FALSE(rx.try_recv().ready());
}

// Only the exact lower-case name rawaccel.exe is reported: a creation gives true and a deletion
// false, while a different case, another program, a missing name or an unknown kind all give
// nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessFilter,
                         testing::Values(FilterCase{"created", ProcessCreated, L"rawaccel.exe", true},
                                         FilterCase{"deleted", ProcessDeleted, L"rawaccel.exe", false},
                                         FilterCase{"other_case", ProcessCreated, L"RawAccel.exe", std::nullopt},
                                         FilterCase{"other_program", ProcessCreated, L"writer.exe", std::nullopt},
                                         FilterCase{"no_name", ProcessDeleted, nullptr, std::nullopt},
                                         FilterCase{"unknown_kind", static_cast<ProcessEventKind>(7),
                                                    L"rawaccel.exe", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
