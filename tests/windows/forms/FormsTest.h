#pragma once

// Helpers for the tests that open the Win32 windows in the test's own
// process, where fonts, brushes and icons can be looked at (their handles
// mean nothing in another process).

#include <windows.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace forms_test {

using namespace std::chrono_literals;

// Runs the messages waiting on this thread as the program's loop does.
void pump();
// Pumps for `duration`.
void pumpFor(std::chrono::milliseconds duration);

// A control of `window` at any depth, by id.
HWND descendant(HWND window, int id);
// The control's rectangle in its parent's client area.
RECT placeInParent(HWND control);
std::wstring classOf(HWND window);
std::wstring textOf(HWND window);
LOGFONTW fontOf(HWND window);
COLORREF colourOf(HBRUSH brush);

// The ids of the controls Tab visits, from the first.
std::vector<int> tabOrder(HWND form);

// What a window procedure answers for a control's WM_CTLCOLOR* message,
// and the text colour and letter spacing it leaves on the device context.
struct Colours {
    COLORREF background;
    COLORREF text;
    int characterExtra;
};
Colours coloursFor(HWND parent, UINT message, HWND control);

// Message boxes shown on the test's thread, seen and answered (OK, or the
// button given) from another thread while their modal loop runs.
class MessageBoxes {
public:
    struct Seen {
        std::wstring caption;
        std::wstring text;
        std::wstring icon; // information, exclamation, error, question, none
        std::vector<int> buttons;
        HWND owner;
    };

    explicit MessageBoxes(int answer = IDOK);
    ~MessageBoxes();
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    std::vector<Seen> seen() const;

private:
    void watch();

    const int answer_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace forms_test
