/*
 * Gives every kind of Win32 handle one move-only owner, unique_handle, which a traits struct
 * configures with the pointer type, the value that means "none" and the call that gives a handle
 * back; the aliases at the end name one owner per kind, and co_task_mem does the same for memory
 * freed with CoTaskMemFree. An owner closes its handle when destroyed, when reset and before put
 * hands out its address, so each handle is closed once, by whichever owner held it last. Because
 * the sentinel comes from the traits, a HANDLE must go into the alias whose sentinel matches its
 * API: a CreateFileW failure held by a kernel_handle would count as a held handle.
 */
#pragma once
// One RAII owner for every kind of Windows handle: the traits say what "no handle"
// looks like and how to close one.
#include <windows.h>
#include <oleauto.h>

#include <utility>

template <class Traits>
class unique_handle {
public:
    using pointer = typename Traits::pointer;

    unique_handle() noexcept = default;
    explicit unique_handle(pointer h) noexcept : h_(h) {}
    // The source gives its handle up and keeps the traits' sentinel, so only the new owner will
    // close it.
    unique_handle(unique_handle&& o) noexcept : h_(o.release()) {}
    unique_handle& operator=(unique_handle&& o) noexcept {
        // Closes whatever this owner held, then takes o's handle.
        if (this != &o) reset(o.release());
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }

    pointer get() const noexcept { return h_; }
    // The sentinel differs per traits: null for most kinds, INVALID_HANDLE_VALUE for file and find
    // handles.
    explicit operator bool() const noexcept { return h_ != Traits::invalid(); }
    // Gives up ownership without closing; the caller must close the returned handle or pass it to
    // another owner.
    pointer release() noexcept { return std::exchange(h_, Traits::invalid()); }
    // h must not be the handle already held: it would be closed and then kept.
    void reset(pointer h = Traits::invalid()) noexcept {
        if (h_ != Traits::invalid()) Traits::close(h_);
        h_ = h;
    }
    // For out-parameters of Win32 calls.
    pointer* put() noexcept {
        // Any held handle is closed first, so the Win32 call writes into an empty owner, as
        // services.put() does in ConnectServer.
        reset();
        return &h_;
    }

private:
    pointer h_ = Traits::invalid();
};

struct kernel_handle_traits {  // processes, threads, events: null means none
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { CloseHandle(h); }
};

struct file_handle_traits {  // CreateFileW and CreateNamedPipeW: INVALID_HANDLE_VALUE means none
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer h) noexcept { CloseHandle(h); }
};

struct find_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer h) noexcept { FindClose(h); }
};

struct menu_handle_traits {
    using pointer = HMENU;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { DestroyMenu(h); }
};

struct icon_handle_traits {
    using pointer = HICON;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { DestroyIcon(h); }
};

struct window_handle_traits {
    using pointer = HWND;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { DestroyWindow(h); }
};

struct gdi_object_traits {  // bitmaps, fonts, brushes: DeleteObject
    using pointer = HGDIOBJ;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { DeleteObject(h); }
};

struct memory_dc_traits {  // CreateCompatibleDC
    using pointer = HDC;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { DeleteDC(h); }
};

struct gl_context_traits {  // wglCreateContext; not current on any thread when it goes
    using pointer = HGLRC;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { wglDeleteContext(h); }
};

template <class Interface>
struct com_traits {  // COM interface pointers: one reference, given back with Release
    using pointer = Interface*;
    static pointer invalid() noexcept { return nullptr; }
    // Release goes through the pointer, so only non-null pointers may reach close; reset keeps
    // this by comparing with the null sentinel.
    static void close(pointer p) noexcept { p->Release(); }
};

struct bstr_traits {
    using pointer = BSTR;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer s) noexcept { SysFreeString(s); }
};

template <class Interface>
using com_ptr = unique_handle<com_traits<Interface>>;
using bstr_handle = unique_handle<bstr_traits>;
using kernel_handle = unique_handle<kernel_handle_traits>;
using file_handle = unique_handle<file_handle_traits>;
using menu_handle = unique_handle<menu_handle_traits>;
using icon_handle = unique_handle<icon_handle_traits>;
using window_handle = unique_handle<window_handle_traits>;
using gdi_handle = unique_handle<gdi_object_traits>;
using memory_dc = unique_handle<memory_dc_traits>;
using gl_context = unique_handle<gl_context_traits>;

// CoTaskMemFree-owned memory (SHGetKnownFolderPath results and the like).
template <class T>
struct co_task_mem {
    // Filled by passing &p to the call and freed at scope end; copying is deleted and no move is
    // declared, so it stays where it was made. CoTaskMemFree takes null, so an unfilled one frees
    // nothing.
    T* p = nullptr;
    co_task_mem() = default;
    co_task_mem(const co_task_mem&) = delete;
    co_task_mem& operator=(const co_task_mem&) = delete;
    ~co_task_mem() { CoTaskMemFree(p); }
};
