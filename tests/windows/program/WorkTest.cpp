// While 压缩数据库 runs, in the Windows program driven from outside: the
// progress window with the server's percentage, 取消 in each of its forms,
// the main window closed mid-work, and a link that breaks half-way.
#include "Server.h"
#include "Session.h"

#include "uProgressDesign.h"

#include <commctrl.h>

#include <algorithm>
#include <regex>

using namespace program;
using Strings = std::vector<std::string>;
namespace progress = uProgressDesign;

namespace {

const std::wstring shrinking = L"正在执行：收缩数据库";

// What the progress window showed, sampled while the work ran.
struct Watched {
    std::vector<std::wstring> steps;
    std::vector<std::wstring> elapsed;
    std::vector<int> percentages; // the bar's, while it showed one
    std::vector<std::wstring> barTexts;
    bool busyBarSeen = false;
    bool controlsStayedLocked = true;
    bool ownedByTheMainWindow = true;
};

bool marquee(HWND bar) {
    return (GetWindowLongW(bar, GWL_STYLE) & PBS_MARQUEE) != 0;
}

template <typename T> void addChange(std::vector<T>& seen, const T& now) {
    if (seen.empty() || seen.back() != now)
        seen.push_back(now);
}

// Samples the progress window until it goes. What is read just as it goes
// is not counted: the program closes it first, then enables the controls.
Watched watch(const Program& p, HWND form) {
    Watched seen;
    while (IsWindow(form)) {
        HWND bar = p.control(form, progress::barProgress);
        const std::wstring step = p.text(p.control(form, progress::lblStep));
        const std::wstring elapsed = p.text(p.control(form, progress::lblElapsed));
        const bool busy = marquee(bar);
        const int percent = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
        const std::wstring barText = p.text(bar);
        const bool locked = controlsLocked(p);
        const bool owned = GetWindow(form, GW_OWNER) == p.mainWindow();
        if (!IsWindow(form))
            break;
        addChange(seen.steps, step);
        addChange(seen.elapsed, elapsed);
        if (busy) {
            seen.busyBarSeen = true;
        } else {
            addChange(seen.percentages, percent);
            addChange(seen.barTexts, barText);
        }
        seen.controlsStayedLocked = seen.controlsStayedLocked && locked;
        seen.ownedByTheMainWindow = seen.ownedByTheMainWindow && owned;
        Sleep(100);
    }
    return seen;
}

// Starts the shrink of ERP2024 (8 s on these servers, 3 s on NOSTATE) and
// waits for the progress window.
HWND startShrink(Program& p, const Standin& server) {
    [&] { ASSERT_NO_FATAL_FAILURE(ready(p, server, L"ERP2024")); }();
    p.click(p.main(mainDesign::btn_do));
    return p.waitForForm(progress::form.className);
}

bool stepShown(const Program& p, HWND form, const std::wstring& step) {
    return waitUntil([&] { return p.text(p.control(form, progress::lblStep)) == step; }, 10s);
}

// The last statement the program's own connection sent puts the model back.
void expectModelPutBack(const Standin& server) {
    const Journal journal =
        server.waitFor([](const Journal& j) { return !j.batchesAfterList().empty(); }, 5s);
    const Strings sent = journal.batchesAfterList();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "ALTER DATABASE [ERP2024] SET RECOVERY FULL");
    EXPECT_GE(journal.attentions(), 1);
    EXPECT_EQ(recoveryModel(server, "ERP2024"), "FULL");
}

} // namespace

TEST(Work, TheProgressWindowShowsTheStepTheTimeAndTheServersPercentage) {
    const Standin server = Standin::named("SERVER16");
    Program p;
    HWND form = startShrink(p, server);
    ASSERT_TRUE(form);
    EXPECT_EQ(p.text(form), L"正在执行操作");
    const Watched seen = watch(p, form);
    const MessageSeen told = p.expectMessage();

    EXPECT_TRUE(seen.ownedByTheMainWindow);
    EXPECT_TRUE(seen.controlsStayedLocked);
    EXPECT_NE(std::find(seen.steps.begin(), seen.steps.end(), shrinking), seen.steps.end());
    // The time gone, once a second.
    EXPECT_GE(seen.elapsed.size(), 5u);
    EXPECT_EQ(seen.elapsed.front(), L"已用时间：00:00:00");
    for (const auto& text : seen.elapsed)
        EXPECT_TRUE(
            std::regex_match(winforms::utf8(text), std::regex("已用时间：00:00:[0-5][0-9]")))
            << winforms::utf8(text);
    EXPECT_TRUE(std::is_sorted(seen.elapsed.begin(), seen.elapsed.end()));
    // The server's own percentage, growing, written on the bar.
    ASSERT_GE(seen.percentages.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.percentages.begin(), seen.percentages.end()));
    EXPECT_LT(seen.percentages.front(), seen.percentages.back());
    for (const auto& text : seen.barTexts)
        EXPECT_TRUE(std::regex_match(winforms::utf8(text), std::regex("[0-9]{1,3}%")))
            << winforms::utf8(text);
    EXPECT_TRUE(seen.busyBarSeen); // before the shrink: reading, switching

    EXPECT_EQ(told.text, L"恭喜您，压缩日志成功！\r\n\r\n"
                         L"日志文件：1024.0 MB → 20.7 MB\r\n"
                         L"数据文件：200.0 MB → 101.0 MB\r\n"
                         L"恢复模式已还原为 FULL。\r\n" +
                             chainWarning + L"\r\n\r\n" + thanks);
    EXPECT_EQ(told.owner, p.mainWindow());
    EXPECT_TRUE(controlsBack(p));
    // The percentage was read over a second connection of its own.
    const Journal journal = server.journal();
    EXPECT_EQ(journal.logins().size(), 2u);
    const int monitor = journal.connectionThatSent(
        "SELECT percent_complete FROM sys.dm_exec_requests WHERE session_id = 51");
    EXPECT_GT(monitor, 1);
}

TEST(Work, WithoutViewServerStateTheBarOnlyShowsThatWorkGoesOn) {
    const Standin server = Standin::named("NOSTATE");
    Program p;
    HWND form = startShrink(p, server);
    ASSERT_TRUE(form);
    const Watched seen = watch(p, form);
    const MessageSeen told = p.expectMessage();
    EXPECT_TRUE(seen.busyBarSeen);
    EXPECT_EQ(seen.percentages, std::vector<int>{});
    EXPECT_EQ(told.text.rfind(L"恭喜您，压缩日志成功！\r\n\r\n", 0), 0u)
        << winforms::utf8(told.text);
}

struct CancelWay {
    const char* name;
    void (*cancel)(const Program& p, HWND form);
};

void PrintTo(const CancelWay& row, std::ostream* out) {
    *out << row.name;
}

class Cancel : public testing::TestWithParam<CancelWay> {};

// 取消, Esc and the progress window's close box all cancel, once; the
// recovery model is still put back, and the message says what was not done.
TEST_P(Cancel, StopsTheShrinkAndStillPutsTheModelBack) {
    const Standin server = Standin::named("SERVER16");
    Program p;
    HWND form = startShrink(p, server);
    ASSERT_TRUE(form);
    ASSERT_TRUE(stepShown(p, form, shrinking));
    Sleep(500);
    GetParam().cancel(p, form);
    EXPECT_TRUE(waitUntil(
        [&] { return !IsWindow(form) || !p.enabled(p.control(form, progress::btnCancel)); }, 5s));
    const auto told = p.waitForMessage(6s); // well before the 8 s the shrink would take
    ASSERT_TRUE(told);
    p.answer(*told);

    expectNotice(*told);
    // What the shrink reached depends on when it was cancelled.
    EXPECT_TRUE(std::regex_match(winforms::utf8(told->text),
                                 std::regex("压缩已取消。\r\n\r\n"
                                            "已完成：切换恢复模式、检查点、还原恢复模式\r\n"
                                            "未完成：收缩数据库\r\n"
                                            "恢复模式已还原为 FULL。\r\n"
                                            "日志文件：1024\\.0 MB → [0-9]+\\.[0-9] MB\r\n"
                                            "数据文件：200\\.0 MB → [0-9]+\\.[0-9] MB\r\n" +
                                            winforms::utf8(chainWarning))))
        << winforms::utf8(told->text);
    expectModelPutBack(server);
    EXPECT_TRUE(controlsBack(p));
}

INSTANTIATE_TEST_SUITE_P(
    Work, Cancel,
    testing::Values(
        CancelWay{"button", [](const Program& p,
                               HWND form) { p.click(p.control(form, progress::btnCancel)); }},
        CancelWay{"escape", [](const Program& p,
                               HWND form) { p.post(form, WM_KEYDOWN, VK_ESCAPE, 0x00010001); }},
        CancelWay{"close_box",
                  [](const Program& p, HWND form) { p.post(form, WM_SYSCOMMAND, SC_CLOSE, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct CloseWay {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

void PrintTo(const CloseWay& row, std::ostream* out) {
    *out << row.name;
}

class CloseMidWork : public testing::TestWithParam<CloseWay> {};

// Closing the main window while the shrink runs cancels it, waits for the
// recovery model to be put back (which takes 1.5 s on this server), then
// closes: nothing left to warn about.
TEST_P(CloseMidWork, CancelsPutsTheModelBackThenCloses) {
    const CloseWay& way = GetParam();
    const Standin server = Standin::named("SLOWSWITCH");
    Program p;
    HWND form = startShrink(p, server);
    ASSERT_TRUE(form);
    ASSERT_TRUE(stepShown(p, form, shrinking));
    p.post(p.mainWindow(), way.message, way.wParam, way.lParam);

    // Refused for now: the window stays while the work is cancelled and the
    // model put back.
    EXPECT_TRUE(waitUntil(
        [&] {
            return p.text(p.control(form, progress::lblStep)) ==
                   L"正在取消，请稍候……（还原恢复模式）";
        },
        5s));
    EXPECT_TRUE(IsWindow(p.mainWindow()) && IsWindowVisible(p.mainWindow()));
    const auto exitCode = p.waitForExit(10s);
    ASSERT_TRUE(exitCode) << "the window did not close once the work had ended";
    EXPECT_EQ(*exitCode, 0u);
    EXPECT_FALSE(p.waitForMessage(0ms));
    expectModelPutBack(server);
}

INSTANTIATE_TEST_SUITE_P(Work, CloseMidWork,
                         testing::Values(CloseWay{"close_message", WM_CLOSE, 0, 0},
                                         CloseWay{"system_menu_close", WM_SYSCOMMAND, SC_CLOSE, 0},
                                         // Alt+F4 as the keyboard sends it: context code set.
                                         CloseWay{"alt_f4", WM_SYSKEYDOWN, VK_F4, 0x203E0001}),
                         [](const auto& info) { return std::string(info.param.name); });

// The link breaks right after the switch to SIMPLE: the user reads that the
// connection was lost, and the model is put back over a new connection.
TEST(Work, ALinkLostHalfWayIsToldAndTheModelIsPutBackOverANewConnection) {
    const Standin server = Standin::named("LOSTLINK");
    Program p;
    ASSERT_NO_FATAL_FAILURE(ready(p, server, L"ERP2024"));
    p.click(p.main(mainDesign::btn_do));
    const auto told = p.waitForMessage(30s);
    ASSERT_TRUE(told);
    p.answer(*told);

    expectNotice(*told);
    // The driver's own words come between, one a line (the layer's error
    // text breaks its lines with LF alone).
    const std::string text = winforms::utf8(told->text);
    EXPECT_TRUE(
        std::regex_match(text, std::regex("压缩日志失败！\r\n\r\n"
                                          "与服务器的连接已断开，请按“数据库配置”重新连接。\r\n"
                                          "(?:[^\r\n]+\r?\n)+\r\n"
                                          "已完成：还原恢复模式\r\n"
                                          "未完成：切换恢复模式、检查点、收缩数据库\r\n"
                                          "恢复模式已还原为 FULL。\r\n"
                                          "日志文件：1024\\.0 MB → 1024\\.0 MB\r\n"
                                          "数据文件：200\\.0 MB → 200\\.0 MB\r\n" +
                                          winforms::utf8(chainWarning))))
        << text;
    EXPECT_EQ(text.find("恭喜"), std::string::npos);
    const Journal journal = server.journal();
    const int program = journal.connectionThatSent(listStatement);
    EXPECT_EQ(journal.batches(program).back(), "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE");
    const int mending = journal.connectionThatSent("ALTER DATABASE [ERP2024] SET RECOVERY FULL");
    EXPECT_GT(mending, program);
    EXPECT_EQ(recoveryModel(server, "ERP2024"), "FULL");
    EXPECT_EQ(p.text(p.main(mainDesign::Memo1)),
              L"ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE\r\nALTER DATABASE [ERP2024] SET "
              L"RECOVERY FULL");
    EXPECT_TRUE(controlsBack(p));
}
