#include "winforms/PostedCalls.h"

#include <memory>

namespace winforms {

using Call = std::function<void()>;

bool postCall(HWND window, Call call) {
    auto posted = std::make_unique<Call>(std::move(call));
    if (!PostMessageW(window, postedCallMessage, 0, reinterpret_cast<LPARAM>(posted.get())))
        return false; // freed here: the window is gone
    posted.release(); // the window procedure frees it
    return true;
}

void runPostedCall(LPARAM lParam) {
    const std::unique_ptr<Call> call(reinterpret_cast<Call*>(lParam));
    if (call && *call)
        (*call)();
}

void dropPostedCalls(HWND window) {
    MSG message{};
    while (PeekMessageW(&message, window, postedCallMessage, postedCallMessage, PM_REMOVE)) {
        // WM_QUIT passes every filter: the main form's end posted it just
        // before, for the loop outside.
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        delete reinterpret_cast<Call*>(message.lParam);
    }
}

} // namespace winforms
