// The Win32 window layer's own pieces: message boxes, the question, and
// whom they belong to, the error report, calls posted to a window, text set
// tighter, group boxes that enable their controls.
#include "FormsTest.h"

#include "Icons.h"

#include "winforms/Container.h"
#include "winforms/Fonts.h"
#include "winforms/Messages.h"
#include "winforms/PostedCalls.h"
#include "winforms/TextFit.h"
#include "winforms/WideText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace forms_test;

namespace {

HWND plainWindow() {
    return CreateWindowExW(0, L"STATIC", L"window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                           200, nullptr, nullptr, nullptr, nullptr);
}

} // namespace

// Each icon of the program's messages as a message box shows it.
TEST(Messages, CaptionedNoticeWithTheIconAndOnlyOk) {
    HWND main = plainWindow();
    winforms::setMainForm(main);
    const struct {
        MessageIcon icon;
        const wchar_t* shown;
    } rows[] = {{MessageIcon::Information, L"information"},
                {MessageIcon::Exclamation, L"exclamation"},
                {MessageIcon::Error, L"error"}};
    for (const auto& row : rows) {
        MessageBoxes boxes;
        winforms::showMessage(L"第一行\r\n\r\n第二行", messageBoxIcon(row.icon));
        const auto seen = boxes.seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"提示");
        EXPECT_EQ(seen[0].text, L"第一行\r\n\r\n第二行");
        EXPECT_EQ(seen[0].icon, row.shown);
        EXPECT_EQ(seen[0].buttons, std::vector<int>{IDOK});
        EXPECT_EQ(seen[0].owner, main);
    }
    winforms::setMainForm(nullptr);
    DestroyWindow(main);
}

// The one question the program asks (whether to put back a recovery model
// left in SIMPLE): the question icon, Yes and No, and yes only for Yes.
TEST(Messages, AQuestionIsAnsweredYesOrNo) {
    HWND main = plainWindow();
    winforms::setMainForm(main);
    for (const int answer : {IDYES, IDNO}) {
        MessageBoxes boxes(answer);
        const bool yes = winforms::askYesNo(L"是否现在还原为 FULL？");
        EXPECT_EQ(yes, answer == IDYES);
        const auto seen = boxes.seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"提示");
        EXPECT_EQ(seen[0].text, L"是否现在还原为 FULL？");
        EXPECT_EQ(seen[0].icon, L"question");
        EXPECT_EQ(seen[0].buttons, (std::vector<int>{IDYES, IDNO}));
        EXPECT_EQ(seen[0].owner, main);
    }
    winforms::setMainForm(nullptr);
    DestroyWindow(main);
}

// The standard error report: the error's text, the error icon, captioned
// with the program's name.
TEST(Messages, TheErrorReport) {
    MessageBoxes boxes;
    winforms::reportException(std::runtime_error("Database 'gone' does not exist."));
    winforms::reportException(std::runtime_error(""));
    const auto seen = boxes.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, L"Database 'gone' does not exist.");
    EXPECT_EQ(seen[0].caption, winforms::applicationTitle());
    EXPECT_EQ(seen[0].caption, L"windows_window_tests");
    EXPECT_EQ(seen[0].icon, L"error");
    EXPECT_EQ(seen[1].text, L"发生未知错误。");
}

// A call posted to a window runs on its thread; one still queued when the
// window goes is freed unrun, and posting to a window that is gone fails.
// A window whose procedure runs the calls posted to it, as a form's does.
LRESULT CALLBACK postTarget(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == winforms::postedCallMessage) {
        winforms::runPostedCall(lParam);
        return 0;
    }
    if (message == WM_NCDESTROY)
        winforms::dropPostedCalls(window);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(PostedCalls, RunOnTheWindowsThreadOrAreFreedUnrun) {
    static const ATOM registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpszClassName = L"WinformsPostTarget";
        windowClass.lpfnWndProc = postTarget;
        return RegisterClassW(&windowClass);
    }();
    ASSERT_TRUE(registered);
    HWND window = CreateWindowExW(0, L"WinformsPostTarget", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    const DWORD windowThread = GetCurrentThreadId();
    DWORD ranOn = 0;
    std::thread([&] {
        EXPECT_TRUE(winforms::postCall(window, [&] { ranOn = GetCurrentThreadId(); }));
    }).join();
    pump();
    EXPECT_EQ(ranOn, windowThread);

    auto token = std::make_shared<int>(0);
    bool ran = false;
    ASSERT_TRUE(winforms::postCall(window, [token, &ran] { ran = true; }));
    EXPECT_EQ(token.use_count(), 2);
    DestroyWindow(window);
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1) << "the queued call was freed with the window";
    EXPECT_FALSE(winforms::postCall(window, [token] {}));
    EXPECT_EQ(token.use_count(), 1);
    pump();
}

// 宋体 is a Song face wherever the program runs: Windows' own, or under
// Wine AR PL UMing, which the prefix names in FontSubstitutes.
TEST(Fonts, TheDesignFaceIsASongFace) {
    const winforms::Font font = winforms::designFont(13);
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font.get());
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    // The face's own full name: GetTextFaceW gives back the name asked for.
    std::vector<char> outline(GetOutlineTextMetricsW(screen, 0, nullptr));
    ASSERT_FALSE(outline.empty());
    auto* text = reinterpret_cast<OUTLINETEXTMETRICW*>(outline.data());
    GetOutlineTextMetricsW(screen, static_cast<UINT>(outline.size()), text);
    const std::wstring fullName(reinterpret_cast<const wchar_t*>(
        outline.data() + reinterpret_cast<std::uintptr_t>(text->otmpFullName)));
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(fullName.find(L"SimSun") != std::wstring::npos ||
                fullName.find(L"宋体") != std::wstring::npos ||
                fullName.find(L"AR PL UMing CN") != std::wstring::npos)
        << winforms::utf8(fullName);
    EXPECT_EQ(metrics.tmCharSet, GB2312_CHARSET);
}

// Set tighter only as much as needed, whole pixels, the same face and size.
TEST(TextFit, TightensOnlyWhatWouldNotFit) {
    const winforms::Font font = winforms::designFont(18);
    const std::wstring text = L"执行操作前请先备份Quorvel软件数据库";
    const int wide = winforms::textWidth(font.get(), text);
    EXPECT_EQ(winforms::characterExtraToFit(font.get(), text, wide), 0);
    for (const int room : {wide - 1, wide - 25, wide - 40}) {
        const int extra = winforms::characterExtraToFit(font.get(), text, room);
        EXPECT_LT(extra, 0) << room;
        EXPECT_LE(winforms::textWidth(font.get(), text, extra), room) << room;
        EXPECT_GT(winforms::textWidth(font.get(), text, extra + 1), room) << room;
    }
}

// A group box's controls follow it, and its caption is its text.
TEST(Container, AGroupBoxEnablesItsControls) {
    HWND window = plainWindow();
    HWND group = winforms::createContainer(window, winforms::ContainerKind::GroupBox, 10,
                                           L"第二步:选择数据库", RECT{10, 10, 200, 100});
    HWND inside = CreateWindowExW(0, L"BUTTON", L"x", WS_CHILD | WS_VISIBLE, 5, 20, 50, 20, group,
                                  reinterpret_cast<HMENU>(11), nullptr, nullptr);
    EXPECT_EQ(textOf(group), L"第二步:选择数据库");
    winforms::setContainerEnabled(group, false);
    EXPECT_FALSE(IsWindowEnabled(group));
    EXPECT_FALSE(IsWindowEnabled(inside));
    winforms::setContainerEnabled(group, true);
    EXPECT_TRUE(IsWindowEnabled(inside));
    // What its controls tell their parent reaches the window above it.
    EXPECT_TRUE(GetWindowLongW(group, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    DestroyWindow(window);
}
