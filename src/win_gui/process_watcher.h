#pragma once
// The process watcher's records: WMI notification queries for process creation and
// deletion, delivered to an EventSink per kind. The entry points are in native.h.
#include <windows.h>
#include <wbemidl.h>

#include "win_gui/handle.h"
#include "win_gui/native.h"

// Deletes itself when its last reference is released.
class EventSink final : public IWbemObjectSink {
public:
    EventSink(uint32_t kind, ProcessEventCallback callback, void* user_data)
        : kind_(kind), callback_(callback), user_data_(user_data) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) override;
    HRESULT STDMETHODCALLTYPE SetStatus(LONG flags, HRESULT result, BSTR text, IWbemClassObject* object) override;

private:
    ~EventSink() = default;

    LONG references_ = 1;
    uint32_t kind_;
    ProcessEventCallback callback_;
    void* user_data_;
};

struct ProcessWatcher {
    HRESULT result = S_OK;  // of the last creation step; negative means failed
    bool com_initialized = false;
    com_ptr<IWbemServices> services;
    com_ptr<IUnsecuredApartment> apartment;
    com_ptr<IWbemLocator> locator;
    com_ptr<EventSink> creation_sink;
    com_ptr<IUnknown> creation_stub;
    com_ptr<IWbemObjectSink> creation_stub_sink;
    com_ptr<EventSink> deletion_sink;
    com_ptr<IUnknown> deletion_stub;
    com_ptr<IWbemObjectSink> deletion_stub_sink;
    bool creation_subscribed = false;
    bool deletion_subscribed = false;
    ProcessEventCallback callback = nullptr;
    void* user_data = nullptr;
};
