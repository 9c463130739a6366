// What the Windows program's start-up is held against: the least a Win32
// program does to show a window of the main window's client size (328×343)
// holding one line of Chinese in the windows' face (宋体, GB2312, 13 px),
// built with the program's own toolchain and flags.
//
// Two reference builds of it split the program's extra cost:
//   LABEL_WITH_COMMON_CONTROLS  also starts the common controls, as the
//                               program does before its first window;
//   LABEL_WITH_MAIN_CONTROLS    also holds the other twelve controls of the
//                               main window, plain, with no layer between.
#include <windows.h>

#ifdef LABEL_WITH_COMMON_CONTROLS
#include <commctrl.h>
#endif

namespace {

constexpr int clientWidth = 328;
constexpr int clientHeight = 343;
constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME;

// The window owns the label's font, made at WM_CREATE and freed once the
// label is gone (WM_NCDESTROY), as a scratch Win32 program does: a C++
// owner (whose destructor calls the API) would link in the exception
// runtime, about 110 KiB, that a minimal window does without.
HFONT labelFont = nullptr;

HWND addControl(HWND window, const wchar_t* className, const wchar_t* text, DWORD controlStyle,
                DWORD exStyle, int x, int y, int width, int height) {
    HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | controlStyle, x, y, width,
                                   height, window, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont), FALSE);
    return control;
}

#ifdef LABEL_WITH_MAIN_CONTROLS
// The main window's design (src/win32/mainDesign.cpp) as the system's own
// controls, at their places on the window: the panel, the group boxes, the
// buttons, the drop-down list, the hidden memo, the labels.
struct PlainControl {
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
    DWORD exStyle;
    int x, y, width, height;
};

constexpr DWORD shown = WS_VISIBLE;
constexpr DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
// clang-format off
constexpr PlainControl mainControls[] = {
//   class        text                        style                                               ex style           x    y    w    h
    {L"STATIC",   L"",                        shown,                                              0,                 0,   0, 425, 345},
    {L"BUTTON",   L"第一步:配置设置",         BS_GROUPBOX | shown,                                0,                16,  40, 289,  57},
    {L"BUTTON",   L"数据库配置",              button | shown,                                     0,                41,  57, 216,  33},
    {L"BUTTON",   L"第二步:选择数据库",       BS_GROUPBOX | WS_DISABLED | shown,                  0,                17, 112, 288,  81},
    {L"COMBOBOX", L"",                        CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | shown, 0,                41, 136, 209, 127},
    {L"EDIT",     L"Memo1",                   ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP, WS_EX_CLIENTEDGE, 25, 152, 185, 33},
    {L"BUTTON",   L"第三步:执行操作",         BS_GROUPBOX | shown,                                0,                16, 208, 289,  81},
    {L"BUTTON",   L"压缩数据库",              button | WS_DISABLED | shown,                       0,                40, 232, 217,  33},
    {L"BUTTON",   L"清除草稿",                button,                                             0,               185, 256,  88,  33},
    {L"STATIC",   L"Quorvel软件有限公司",     SS_LEFTNOWORDWRAP | shown,                          0,                17, 293, 156,  13},
    {L"STATIC",   L"www.quorvel.example.com", SS_LEFTNOWORDWRAP | shown,                          0,                17, 317, 154,  13},
    {L"BUTTON",   L"退出",                    button | shown,                                     0,               225, 297,  80,  33},
};
// clang-format on

void addMainControls(HWND window) {
    for (const PlainControl& control : mainControls)
        addControl(window, control.className, control.text, control.style, control.exStyle,
                   control.x, control.y, control.width, control.height);
}
#endif

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        labelFont = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DONTCARE, L"宋体");
        addControl(window, L"STATIC", L"请选择要压缩的数据库", WS_VISIBLE, 0, 16, 16, 200, 16);
#ifdef LABEL_WITH_MAIN_CONTROLS
        addMainControls(window);
#endif
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        DeleteObject(labelFont);
        labelFont = nullptr;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
#ifdef LABEL_WITH_COMMON_CONTROLS
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
#endif
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"LabelWindow";
    RegisterClassExW(&windowClass);

    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND window = CreateWindowExW(0, L"LabelWindow", L"label", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                  nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
