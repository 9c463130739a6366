// The maintenance batches end to end: what the server receives, what it
// does, and what the user is told, success or failure.
#include "Batches.h"
#include "WindowSession.h"

#include "../gui/GuiTestMain.h"
#include "forms/Application.h"

#include <QMessageBox>
#include <QTest>

using e2e::WindowSession;
using Strings = std::vector<std::string>;

namespace {

const QString logCompressed = QStringLiteral("恭喜您，压缩日志成功！\r\n\r\n谢谢您使用本工具！");
const QString draftsCleared = QStringLiteral("恭喜您，清除草稿成功！\r\n\r\n谢谢您使用本工具！");

const char* const draftTables[] = {"bl_idxdrf", "bl_buydrf",  "bl_saledrf", "bl_sfkmxdrf", "bl_snmxdrf",
                                   "bl_swtdrf", "bl_pdddrf", "bl_whiodrf", "bl_acctcrsdrf"};

std::string logShrinkText(const std::string& quoted) {
    return "BACKUP LOG " + quoted + " WITH NO_LOG;\r\nDBCC SHRINKDATABASE(" + quoted + ", 1)";
}

// The batches sent after the list was read.
Strings batchesAfterList(const WindowSession& s) {
    Strings batches = s.server->journal().batchesOfLast();
    if (!batches.empty() && batches.front() == "SELECT   dbname    From   ymzt")
        batches.erase(batches.begin());
    return batches;
}

// Connected, listed, and the database chosen.
void ready(WindowSession& s, const QString& database, const QString& user = "sa",
           const QString& password = QString::fromStdString(e2e::password)) {
    s.connect(user, password);
    QVERIFY(s.dm->conn1.connected());
    s.choose(database);
    QCOMPARE(s.form->cbb_database->currentText(), database);
    s.modals.clearMessages();
}

bool congratulated(const WindowSession& s) {
    for (const auto& m : s.messages())
        if (m.text == logCompressed || m.text == draftsCleared)
            return true;
    return false;
}

} // namespace

class MaintenanceTest : public QObject {
    Q_OBJECT

private slots:
    void logShrinkMakesTheDatabaseCurrentThenSendsTheBatch_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "ERP2024" << "[ERP2024]";
        QTest::newRow("closing bracket doubled") << "a]b" << "[a]]b]";
        QTest::newRow("chinese") << "财务数据" << "[财务数据]";
    }
    void logShrinkMakesTheDatabaseCurrentThenSendsTheBatch() {
        QFETCH(QString, database);
        QFETCH(QString, quoted);
        WindowSession s;
        ready(s, database);
        s.form->btn_do->click();
        QCOMPARE(batchesAfterList(s), (Strings{"USE " + quoted.toStdString(), logShrinkText(quoted.toStdString())}));
        QCOMPARE(s.messageTexts(), QStringList{logCompressed});
        QCOMPARE(s.messages().front().icon, QMessageBox::Information);
        QCOMPARE(s.messages().front().caption, QStringLiteral("提示"));
        QCOMPARE(s.memoLines(), (QStringList{"BACKUP LOG " + quoted + " WITH NO_LOG;",
                                             "DBCC SHRINKDATABASE(" + quoted + ", 1)"}));
        QCOMPARE(QString::fromStdString(s.dm->conn1.defaultDatabase()), database);
    }

    void aSecondRunOnTheSameDatabaseSendsNoSecondUse() {
        WindowSession s;
        ready(s, "ERP2024");
        s.form->btn_do->click();
        s.form->btn_do->click();
        QCOMPARE(batchesAfterList(s),
                 (Strings{"USE [ERP2024]", logShrinkText("[ERP2024]"), logShrinkText("[ERP2024]")}));
        QCOMPARE(s.messageTexts(), (QStringList{logCompressed, logCompressed}));
        QCOMPARE(s.memoLines().size(), 2);
        QCOMPARE(s.dm->conn1.defaultDatabase(), std::string("ERP2024"));
    }

    void draftPurgeSendsTheNineLinesAndEmptiesTheTables() {
        WindowSession s;
        ready(s, "财务数据");
        s.form->Button1->click(); // hidden, but wired
        std::string nine;
        for (const char* table : draftTables)
            nine += std::string(nine.empty() ? "" : "\r\n") + "truncate table " + table;
        QCOMPARE(batchesAfterList(s), (Strings{"USE [财务数据]", nine}));
        for (const char* table : draftTables) {
            QCOMPARE(s.server->tableRows("财务数据", table)->size(), 0u);
            QCOMPARE(s.server->tableRows("ERP2024", table)->size(), 1u); // only the chosen database
        }
        QCOMPARE(s.messageTexts(), QStringList{draftsCleared});
        QCOMPARE(s.memoLines().size(), 9);
        QCOMPARE(s.memoLines().front(), QStringLiteral("truncate table bl_idxdrf"));
        QCOMPARE(s.memoLines().back(), QStringLiteral("truncate table bl_acctcrsdrf"));
    }

    void withNoDatabaseChosenNothingIsSent() {
        WindowSession s;
        s.connect();
        s.modals.clearMessages();
        s.form->btn_do->click();
        s.form->Button1->click();
        QCOMPARE(batchesAfterList(s), Strings{});
        QCOMPARE(s.messages().size(), 2u);
        for (const auto& m : s.messages()) {
            QCOMPARE(m.text, QString::fromUtf8(chooseDatabaseFirstMessage));
            QCOMPARE(m.icon, QMessageBox::Warning);
        }
        QCOMPARE(s.memoLines(), QStringList{"Memo1"}); // untouched
    }

    void aDatabaseThatNoLongerExistsGoesToTheErrorReport() {
        auto fixture = e2e::fixture();
        fixture.findDatabase("master")->findTable("ymzt")->rows.push_back({std::string("gone")});
        WindowSession s(fixture);
        ready(s, "gone");
        s.form->btn_do->click();
        QCOMPARE(batchesAfterList(s), Strings{"USE [gone]"}); // and no batch
        QCOMPARE(s.messages().size(), 1u);
        const auto& report = s.messages().front();
        QCOMPARE(report.icon, QMessageBox::Critical);
        QCOMPARE(report.caption, forms::Application::instance()->title());
        QVERIFY2(report.text.contains("'gone'"), qPrintable(report.text));
        QVERIFY(!congratulated(s));
        QCOMPARE(s.memoLines(), QStringList{"Memo1"});
    }

    // Every way a batch can fail is told as a failure with the server's
    // words, never as a success.
    void aFailedBatchIsNeverCongratulated_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("purge");
        QTest::addColumn<QString>("words");
        QTest::newRow("current server refuses NO_LOG") << "15.0.2000" << "sa" << "" << false << "no_log";
        QTest::newRow("missing draft table") << "9.0.5000" << "sa" << "no bl_pdddrf" << true << "bl_pdddrf";
        QTest::newRow("permission refused") << "9.0.5000" << "reader" << "" << false << "permission";
        QTest::newRow("batch outlasts the time-out") << "9.0.5000" << "sa" << "slow" << false << "imeout";
        QTest::newRow("connection dropped mid-batch") << "9.0.5000" << "sa" << "drop" << false << "";
        QTest::newRow("connection closed by a failed test") << "9.0.5000" << "sa" << "closed" << true << "";
    }
    void aFailedBatchIsNeverCongratulated() {
        QFETCH(QString, version);
        QFETCH(QString, user);
        QFETCH(QString, fault);
        QFETCH(bool, purge);
        QFETCH(QString, words);
        auto fixture = e2e::fixture(version.toStdString());
        if (fault == "no bl_pdddrf")
            std::erase_if(fixture.findDatabase("ERP2024")->tables,
                          [](const sqlstandin::Table& t) { return t.name == "bl_pdddrf"; });
        WindowSession s(fixture);
        ready(s, "ERP2024", user, user == "reader" ? "reader" : QString::fromStdString(e2e::password));
        if (fault == "slow") {
            // The database is made current first, in good time; then only the
            // batch is slow. The product's own limit stays 30 seconds.
            QCOMPARE(s.dm->comm1.commandTimeout.count(), 30);
            s.dm->conn1.setDefaultDatabase("ERP2024");
            s.dm->comm1.commandTimeout = std::chrono::seconds(1);
            s.server->setFaults({.responseDelay = std::chrono::milliseconds(2500)});
        } else if (fault == "drop") {
            s.server->setFaults({.dropMidResult = true});
        } else if (fault == "closed") {
            s.configure(WindowSession::sqlLogin(s.dataSource(), "sa", "wrong"));
            QVERIFY(!s.dm->conn1.connected());
            s.modals.clearMessages();
        }
        if (purge)
            s.form->Button1->click();
        else
            s.form->btn_do->click();

        QVERIFY(!congratulated(s));
        QCOMPARE(s.messages().size(), 1u);
        const auto& told = s.messages().front();
        QCOMPARE(told.icon, QMessageBox::Warning);
        QCOMPARE(told.caption, QStringLiteral("提示"));
        const QString failed = purge ? QStringLiteral("清除草稿失败！") : QStringLiteral("压缩日志失败！");
        QVERIFY2(told.text.startsWith(failed + "\r\n\r\n"), qPrintable(told.text));
        QVERIFY2(told.text.size() > failed.size() + 4, "the server's words are missing");
        QVERIFY2(told.text.contains(words, Qt::CaseInsensitive), qPrintable(told.text));
        QCOMPARE(s.memoLines().size(), purge ? 9 : 2);
    }
};

LOGCOMPRESS_GUI_TEST_MAIN(MaintenanceTest)
#include "MaintenanceTest.moc"
