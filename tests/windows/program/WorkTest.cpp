// While 压缩数据库 runs, in the Windows program driven from outside: the
// progress window with the server's percentage, 取消 in each of its forms,
// the main window closed mid-work, and a link that breaks half-way.
#include "Server.h"
#include "Session.h"

#include "DatabaseState.h"
#include "uProgressDesign.h"

#include "winforms/PercentBar.h"

#include <commctrl.h>

#include <algorithm>
#include <regex>

using namespace program;
using Strings = std::vector<std::string>;
namespace progress = uProgressDesign;

namespace {

const std::wstring shrinking = L"正在执行：收缩数据库";

const std::string toSimple = "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE";
const std::string checkpoint = "CHECKPOINT";
const std::string toFull = "ALTER DATABASE [ERP2024] SET RECOVERY FULL";
const std::string shrink = "DBCC SHRINKDATABASE([ERP2024], 1)";
// These servers are 2022s.
const std::string stateQuery = echoed(databaseStateQuery({16, 0, 1000}));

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

// From outside, as the bar marks itself busy.
bool marquee(HWND bar) {
    return GetPropW(bar, winforms::busyProperty) != nullptr;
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

// After a cancel: the program's own connection sent `statements` between
// reading the state before and after, the server got the attention, and
// the model is FULL again.
void expectCancelled(const Standin& server, const Strings& statements) {
    Strings expected{"USE [ERP2024]", stateQuery};
    expected.insert(expected.end(), statements.begin(), statements.end());
    expected.push_back(stateQuery);
    const Journal journal =
        server.waitFor([&](const Journal& j) { return j.batchesAfterList() == expected; }, 5s);
    EXPECT_EQ(journal.batchesAfterList(), expected);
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

// 取消, Esc and the progress window's close box all cancel the shrink, which
// runs after the model was put back; the message says what was not done.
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
                                 std::regex("压缩已取消。已经收缩的部分会保留。\r\n\r\n"
                                            "已完成：切换恢复模式、检查点、还原恢复模式\r\n"
                                            "未完成：收缩数据库\r\n"
                                            "恢复模式已还原为 FULL。\r\n"
                                            "日志文件：1024\\.0 MB → [0-9]+\\.[0-9] MB\r\n"
                                            "数据文件：200\\.0 MB → [0-9]+\\.[0-9] MB\r\n" +
                                            winforms::utf8(chainWarning))))
        << winforms::utf8(told->text);
    expectCancelled(server, {toSimple, checkpoint, toFull, shrink});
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

// Closing the main window while the database is in SIMPLE (its checkpoint
// takes 5 s on this server) cancels the work, waits for the recovery model
// to be put back (1.5 s), then closes: nothing left to warn about.
TEST_P(CloseMidWork, CancelsPutsTheModelBackThenCloses) {
    const CloseWay& way = GetParam();
    const Standin server = Standin::named("SLOWSWITCH");
    Program p;
    HWND form = startShrink(p, server);
    ASSERT_TRUE(form);
    ASSERT_TRUE(stepShown(p, form, L"正在执行：检查点"));
    ASSERT_EQ(recoveryModel(server, "ERP2024"), "SIMPLE");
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
    // The checkpoint was cut short and the shrink never sent.
    expectCancelled(server, {toSimple, checkpoint, toFull});
}

INSTANTIATE_TEST_SUITE_P(Work, CloseMidWork,
                         testing::Values(CloseWay{"close_message", WM_CLOSE, 0, 0},
                                         CloseWay{"system_menu_close", WM_SYSCOMMAND, SC_CLOSE, 0},
                                         // Alt+F4 as the keyboard sends it: context code set.
                                         CloseWay{"alt_f4", WM_SYSKEYDOWN, VK_F4, 0x203E0001}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closed while the shrink runs (the model already put back): the shrink is
// cancelled, not waited for, and the window closes once the state is read.
TEST(Work, ClosedMidShrinkTheShrinkIsCancelledThenTheWindowCloses) {
    const Standin server = Standin::named("SERVER16");
    Program p;
    HWND form = startShrink(p, server);
    ASSERT_TRUE(form);
    ASSERT_TRUE(stepShown(p, form, shrinking));
    Sleep(500);
    p.post(p.mainWindow(), WM_CLOSE);
    const auto closed = std::chrono::steady_clock::now();
    const auto exitCode = p.waitForExit(10s);
    ASSERT_TRUE(exitCode) << "the window did not close once the work had ended";
    EXPECT_EQ(*exitCode, 0u);
    // Well before the 8 s the shrink would take.
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);
    expectCancelled(server, {toSimple, checkpoint, toFull, shrink});
}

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
    EXPECT_TRUE(std::regex_match(
        text, std::regex("压缩日志失败！\r\n\r\n"
                         "与服务器的连接已断开，请按“数据库配置”重新连接。\r\n"
                         "(?:[^\r\n]+\r?\n)+\r\n"
                         "已完成：还原恢复模式\r\n"
                         "未完成：切换恢复模式、检查点、收缩数据库\r\n"
                         "恢复模式已还原为 FULL。\r\n"
                         "日志文件：1024\\.0 MB → 1024\\.0 MB\r\n"
                         "数据文件：200\\.0 MB → 200\\.0 MB\r\n" +
                         winforms::utf8(chainWarning) +
                         "\r\n与服务器的连接中途断开；以上结果是通过新的连接读到的。")))
        << text;
    EXPECT_EQ(text.find("恭喜"), std::string::npos);
    const Journal journal = server.journal();
    const int program = journal.connectionThatSent(listStatement);
    EXPECT_EQ(journal.batches(program).back(), toSimple);
    const int mending = journal.connectionThatSent(toFull);
    EXPECT_GT(mending, program);
    EXPECT_EQ(recoveryModel(server, "ERP2024"), "FULL");
    EXPECT_EQ(p.text(p.main(mainDesign::Memo1)),
              L"ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE\r\nALTER DATABASE [ERP2024] SET "
              L"RECOVERY FULL");
    EXPECT_TRUE(controlsBack(p));
}

// A server that leaves 取消 of the shrink unanswered: after 10 s the program
// gives up that connection, tells what a new one reads, and the window
// works again (its next 压缩数据库 goes over the new connection) and closes.
TEST(Work, AServerThatNeverAnswersTheCancelIsGivenUpAfterTenSeconds) {
    const Standin server = Standin::named("NOREPLY");
    Program p;
    HWND form = startShrink(p, server);
    ASSERT_TRUE(form);
    ASSERT_TRUE(stepShown(p, form, shrinking));
    // 取消 once the server has the shrink, which it never answers.
    const Strings sent = server
                             .waitFor(
                                 [](const Journal& j) {
                                     const Strings b = j.batchesAfterList();
                                     return !b.empty() && b.back() == shrink;
                                 },
                                 5s)
                             .batchesAfterList();
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(sent.back(), shrink);
    p.click(p.control(form, progress::btnCancel));
    const auto pressed = std::chrono::steady_clock::now();

    // Meanwhile the window thread is free: the window answers, says that
    // it cancels, and takes no other work.
    Sleep(3000);
    EXPECT_EQ(p.text(p.control(form, progress::lblStep)), L"正在取消，请稍候……（收缩数据库）");
    EXPECT_FALSE(p.enabled(p.control(form, progress::btnCancel)));
    EXPECT_TRUE(controlsLocked(p));
    EXPECT_FALSE(p.waitForMessage(0ms));

    const auto told = p.waitForMessage(20s);
    const auto waited = std::chrono::steady_clock::now() - pressed;
    ASSERT_TRUE(told);
    p.answer(*told);
    EXPECT_GE(waited, 9500ms);
    EXPECT_LE(waited, 16s);
    expectNotice(*told);
    EXPECT_EQ(told->owner, p.mainWindow());
    // The shrink never ran; the switch and the checkpoint had.
    EXPECT_EQ(told->text, L"压缩日志失败！\r\n\r\n"
                          L"服务器在收到取消请求后 10 秒内没有回应，程序已放弃这个连接。\r\n"
                          L"收缩可能仍在服务器上运行。\r\n"
                          L"通过新的连接读到数据库现在的恢复模式：FULL。\r\n\r\n"
                          L"已完成：切换恢复模式、检查点、还原恢复模式\r\n"
                          L"恢复模式已还原为 FULL。\r\n"
                          L"日志文件：1024.0 MB → 1024.0 MB\r\n"
                          L"数据文件：200.0 MB → 200.0 MB\r\n" +
                              chainWarning)
        << winforms::utf8(told->text);
    EXPECT_TRUE(controlsBack(p));
    EXPECT_FALSE(p.findForm(progress::form.className));
    EXPECT_EQ(p.text(p.main(mainDesign::Memo1)),
              w(toSimple + "\r\n" + checkpoint + "\r\n" + toFull + "\r\n" + shrink));
    Journal journal = server.journal();
    const int given = journal.connectionThatSent(listStatement);
    EXPECT_GE(journal.attentions(), 1);

    // The next press: no chain since the switch, so no switch either.
    p.click(p.main(mainDesign::btn_do));
    const auto again = p.waitForMessage(30s);
    ASSERT_TRUE(again);
    p.answer(*again);
    EXPECT_EQ(again->text, L"恭喜您，压缩日志成功！\r\n\r\n"
                           L"日志文件：1024.0 MB → 20.7 MB\r\n"
                           L"数据文件：200.0 MB → 101.0 MB\r\n"
                           L"数据库还没有日志备份链（尚未做过完整备份），检查点即可截断日志，不需要"
                           L"切换恢复模式。\r\n\r\n" +
                               thanks)
        << winforms::utf8(again->text);
    // A new connection read the state once the old one was given up, and
    // serves the next press.
    journal = server.journal();
    int fresh = 0;
    for (const auto& entry : journal.entries())
        if (entry.kind == Received::Kind::Login && entry.connection > given &&
            !journal.batches(entry.connection).empty() &&
            journal.batches(entry.connection).front() == "USE [ERP2024]")
            fresh = entry.connection;
    EXPECT_EQ(journal.batches(fresh),
              (Strings{"USE [ERP2024]", stateQuery, stateQuery, checkpoint, shrink, stateQuery}));
    // Nothing more went over the one given up.
    EXPECT_EQ(journal.batchesAfterList(),
              (Strings{"USE [ERP2024]", stateQuery, toSimple, checkpoint, toFull, shrink}));
    EXPECT_EQ(p.text(p.main(mainDesign::Memo1)),
              L"CHECKPOINT\r\nDBCC SHRINKDATABASE([ERP2024], 1)");

    p.click(p.main(mainDesign::btn_close));
    const auto exitCode = p.waitForExit(15s);
    ASSERT_TRUE(exitCode) << "the program did not end with the given-up connection still open";
    EXPECT_EQ(*exitCode, 0u);
}
