#pragma once

#include <functional>

// How work done on another thread reaches a window: the front end runs the
// call later on its window thread (Qt: a queued call; Win32: PostMessage).
// Must be callable from any thread.
using PostToWindowThread = std::function<void(std::function<void()>)>;
