#pragma once

// Owning wrappers for the Win32 handles the windows create: each releases
// its handle once, when it goes out of scope.

#include <windows.h>

#include <utility>

namespace winforms {

template <typename Handle, void (*Release)(Handle) noexcept> class Owned {
public:
    Owned() noexcept = default;
    explicit Owned(Handle handle) noexcept : handle_(handle) {}
    ~Owned() { reset(); }
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

    void reset(Handle handle = nullptr) noexcept {
        if (handle_)
            Release(handle_);
        handle_ = handle;
    }
    // Gives the handle up without releasing it (the system released it).
    Handle release() noexcept { return std::exchange(handle_, nullptr); }

private:
    Handle handle_ = nullptr;
};

namespace detail {
inline void deleteFont(HFONT font) noexcept {
    DeleteObject(font);
}
inline void deleteBitmap(HBITMAP bitmap) noexcept {
    DeleteObject(bitmap);
}
inline void deleteBrush(HBRUSH brush) noexcept {
    DeleteObject(brush);
}
inline void destroyWindow(HWND window) noexcept {
    DestroyWindow(window);
}
} // namespace detail

using Font = Owned<HFONT, detail::deleteFont>;
using Bitmap = Owned<HBITMAP, detail::deleteBitmap>;
using Brush = Owned<HBRUSH, detail::deleteBrush>;
// A top-level window: destroyed with its owner object unless the user
// closed it first (dispatchToForm then calls release(), Form.h).
using Window = Owned<HWND, detail::destroyWindow>;

// The device context of a window's client area, for measuring or drawing
// outside WM_PAINT.
class WindowDC {
public:
    explicit WindowDC(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    ~WindowDC() {
        if (dc_)
            ReleaseDC(window_, dc_);
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// A memory device context, deleted at the end of its scope.
class MemoryDC {
public:
    explicit MemoryDC(HDC compatibleWith) noexcept : dc_(CreateCompatibleDC(compatibleWith)) {}
    ~MemoryDC() {
        if (dc_)
            DeleteDC(dc_);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
};

// An object selected into a device context for a scope; the one before is
// selected back at its end.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selection() {
        if (previous_ && previous_ != HGDI_ERROR)
            SelectObject(dc_, previous_);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

} // namespace winforms
