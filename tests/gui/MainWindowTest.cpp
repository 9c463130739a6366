// The main window against its design: every control, the window settings,
// the focus chain, resizing, the locked and unlocked states, Exit.
#include "GuiTestMain.h"

#include "main.h"

#include "forms/Colours.h"
#include "forms/Fonts.h"
#include "forms/InputMethod.h"
#include "forms/ScriptedModals.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>
#include <map>
#include <memory>

namespace {

// The member of the window that the design names `name`.
QWidget* member(const TFrm_main& form, const QString& name) {
    const std::map<QString, QWidget*> members{
        {"Panel1", form.Panel1},       {"btn_config", form.btn_config},
        {"grp_db", form.grp_db},       {"cbb_database", form.cbb_database},
        {"Memo1", form.Memo1},         {"btn_do", form.btn_do},
        {"btn_close", form.btn_close}, {"Label2", form.Label2},
        {"Button1", form.Button1},     {"Label3", form.Label3},
        {"GroupBox1", form.GroupBox1}, {"GroupBox2", form.GroupBox2},
        {"Label1", form.Label1},
    };
    const auto found = members.find(name);
    return found == members.end() ? nullptr : found->second;
}

QStringList designNames() {
    return {"Panel1", "btn_config", "grp_db", "cbb_database", "Memo1",     "btn_do", "btn_close",
            "Label2", "Button1",    "Label3", "GroupBox1",    "GroupBox2", "Label1"};
}

// The text a control shows, whatever its kind.
QString shownText(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget))
        return memo->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return {};
}

// The controls that take the focus by Tab, in the order of the focus chain,
// starting from `first`.
QStringList tabChain(const QWidget& window, const QString& first) {
    QStringList chain;
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
        if (w->window() == &window && (w->focusPolicy() & Qt::TabFocus))
            chain << w->objectName();
    }
    const auto start = chain.indexOf(first);
    if (start > 0)
        chain = chain.mid(start) + chain.mid(0, start);
    return chain;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFrm_main> form;

    bool showAndActivate() {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }

    static void designTable() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        // clang-format off
        QTest::newRow("Panel1")       << "QFrame"         << "TFrm_main" << QRect(0, 0, 425, 345)    << "" << true << true;
        // The warning is as wide as its text (288 in the design), up to the
        // client area's right edge.
        const int label1Width = qBound(288, QFontMetrics(forms::designFont(18)).horizontalAdvance(QStringLiteral("执行操作前请先备份Quorvel软件数据库")), 328 - 16);
        QTest::newRow("Label1")       << "QLabel"         << "Panel1"    << QRect(16, 8, label1Width, 18)    << "执行操作前请先备份Quorvel软件数据库" << true << true;
        QTest::newRow("GroupBox2")    << "QGroupBox"      << "Panel1"    << QRect(16, 40, 289, 57)   << "第一步:配置设置" << true << true;
        QTest::newRow("btn_config")   << "QPushButton"    << "GroupBox2" << QRect(25, 17, 216, 33)   << "数据库配置" << true << true;
        QTest::newRow("grp_db")       << "QGroupBox"      << "Panel1"    << QRect(17, 112, 288, 81)  << "第二步:选择数据库" << true << false;
        QTest::newRow("cbb_database") << "QComboBox"      << "grp_db"    << QRect(24, 24, 209, 21)   << "" << true << false;
        QTest::newRow("Memo1")        << "QPlainTextEdit" << "grp_db"    << QRect(8, 40, 185, 33)    << "Memo1" << false << false;
        QTest::newRow("GroupBox1")    << "QGroupBox"      << "Panel1"    << QRect(16, 208, 289, 81)  << "第三步:执行操作" << true << true;
        QTest::newRow("btn_do")       << "QPushButton"    << "GroupBox1" << QRect(24, 24, 217, 33)   << "压缩数据库" << true << false;
        QTest::newRow("Button1")      << "QPushButton"    << "GroupBox1" << QRect(169, 48, 88, 33)   << "清除草稿" << false << true;
        QTest::newRow("Label2")       << "QLabel"         << "Panel1"    << QRect(17, 293, 156, 13)  << "Quorvel软件有限公司" << true << true;
        QTest::newRow("Label3")       << "QLabel"         << "Panel1"    << QRect(17, 317, 154, 13)  << "www.quorvel.example.com" << true << true;
        QTest::newRow("btn_close")    << "QPushButton"    << "Panel1"    << QRect(225, 297, 80, 33)  << "退出" << true << true;
        // clang-format on
    }

private slots:
    void init() { form = std::make_unique<TFrm_main>(); }
    void cleanup() { form.reset(); }

    void controlsMatchTheDesign_data() { designTable(); }
    void controlsMatchTheDesign() {
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, visible);
        QFETCH(bool, enabled);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(showAndActivate());

        QWidget* control = member(*form, name);
        QVERIFY(control);
        QCOMPARE(control->objectName(), name);
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
        QCOMPARE(control->parentWidget()->objectName(), parentName);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(shownText(control), text);
        QCOMPARE(control->isVisible(), visible);
        QCOMPARE(control->isEnabled(), enabled);
    }

    // Resizing moves and sizes nothing: there are no layouts.
    void controlsKeepTheirPlacesWhenResized_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("larger") << QSize(520, 460);
        QTest::newRow("smaller") << QSize(200, 150);
        QTest::newRow("wider only") << QSize(600, 343);
    }
    void controlsKeepTheirPlacesWhenResized() {
        QFETCH(QSize, size);
        QVERIFY(showAndActivate());
        QHash<QString, QRect> before;
        for (const QString& name : designNames())
            before.insert(name, member(*form, name)->geometry());

        form->resize(size);
        QCOMPARE(form->size(), size);
        for (const QWidget* container :
             {static_cast<QWidget*>(form.get()), member(*form, "Panel1"),
              member(*form, "GroupBox1"), member(*form, "GroupBox2"), member(*form, "grp_db")})
            QVERIFY(!container->layout());
        for (const QString& name : designNames())
            QCOMPARE(member(*form, name)->geometry(), before.value(name));
    }

    void windowSettings() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quorvel软件--日志压缩工具"));
        QCOMPARE(form->size(), QSize(328, 343));
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags & Qt::Window);
        QVERIFY(flags & Qt::CustomizeWindowHint); // only the buttons asked for
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::MSWindowsFixedSizeDialogHint));
        // A sizeable border.
        QCOMPARE(form->minimumSize(), QSize(0, 0));
        QCOMPARE(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

        QVERIFY(showAndActivate());
        for (const QScrollBar* bar : form->findChildren<QScrollBar*>())
            QVERIFY(!bar->isVisible());
        // Panel1 is wider than the client area: cut off on the right.
        QVERIFY(form->Panel1->geometry().right() > form->rect().right());
    }

    void colours() {
        QVERIFY(form->autoFillBackground());
        QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(form->Panel1->autoFillBackground());
        QCOMPARE(form->Panel1->palette().color(QPalette::Window), forms::buttonFace());
        QVERIFY(form->grp_db->autoFillBackground());
        QCOMPARE(form->grp_db->palette().color(QPalette::Disabled, QPalette::Window),
                 forms::buttonFace());
        QCOMPARE(form->Label1->palette().color(QPalette::WindowText), QColor(Qt::red));

        // As painted: white beyond Panel1 when the window is made wider.
        form->resize(520, 343);
        QVERIFY(showAndActivate());
        const QImage shot = form->grab().toImage();
        QCOMPARE(shot.pixelColor(480, 100), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(8, 200), forms::buttonFace());
        const QPoint insideGrpDb = form->grp_db->mapTo(form.get(), QPoint(4, 70));
        QCOMPARE(shot.pixelColor(insideGrpDb), forms::buttonFace());
    }

    void fonts() {
        QCOMPARE(form->font().family(), QStringLiteral("宋体"));
        QCOMPARE(form->font().pixelSize(), 13);
        QCOMPARE(form->btn_close->font().pixelSize(), 13);
        QCOMPARE(form->cbb_database->font().pixelSize(), 13);
        QCOMPARE(form->Label1->font().family(), QStringLiteral("宋体"));
        QCOMPARE(form->Label1->font().pixelSize(), 18);
    }

    // Every stroke of the warning's last character lies inside the window.
    void theWarningIsWholeWithinTheClientArea() {
        const QString text = form->Label1->text();
        QVERIFY(form->Label1->x() + QFontMetricsF(form->Label1->font()).horizontalAdvance(text) <= form->width());
        QCOMPARE(form->Label1->font().pixelSize(), 18);
        // The red strokes: the rightmost ends short of the edge, and the last
        // character has some to the right of the one before it.
        const QImage shot = form->grab().toImage();
        int rightmostRed = -1;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = form->Label1->y(); y < form->Label1->y() + form->Label1->height(); ++y) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                    rightmostRed = x;
            }
        QVERIFY2(rightmostRed > 0 && rightmostRed < form->width() - 1,
                 qPrintable(QString::number(rightmostRed)));
    }

    // The Chinese texts have glyphs, and each text fits its control.
    void textsRenderAndFit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("margin"); // room a control's frame takes from its text
        for (const char* label : {"Label1", "Label2", "Label3"})
            QTest::newRow(label) << QString::fromLatin1(label) << 0;
        for (const char* button : {"btn_config", "btn_do", "Button1", "btn_close"})
            QTest::newRow(button) << QString::fromLatin1(button) << 8;
        for (const char* group : {"GroupBox1", "GroupBox2", "grp_db"})
            QTest::newRow(group) << QString::fromLatin1(group) << 16;
    }
    void textsRenderAndFit() {
        QFETCH(QString, name);
        QFETCH(int, margin);
        const QWidget* control = member(*form, name);
        const QString text = shownText(control);
        const QFontMetrics metrics(control->font());
        for (const QChar c : text)
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
        QVERIFY2(metrics.horizontalAdvance(text) + margin <= control->width(),
                 qPrintable(QStringLiteral("%1 px for %2 px")
                                .arg(metrics.horizontalAdvance(text) + margin)
                                .arg(control->width())));
    }

    void focusChainFollowsTheDesignTabOrder() {
        const QStringList expected{"cbb_database", "Memo1",   "btn_close",
                                   "btn_do",       "Button1", "btn_config"};
        QCOMPARE(tabChain(*form, "cbb_database"), expected);
    }

    void tabVisitsTheUsableControls_data() {
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QStringList>("visits");
        QTest::newRow("locked, from the start")
            << false << QStringList{"btn_close", "btn_config", "btn_close"};
        QTest::newRow("unlocked") << true
                                  << QStringList{"cbb_database", "btn_close", "btn_do",
                                                 "btn_config", "cbb_database"};
    }
    void tabVisitsTheUsableControls() {
        QFETCH(bool, unlocked);
        QFETCH(QStringList, visits);
        QVERIFY(showAndActivate());
        QCOMPARE(QApplication::focusWidget(), form->btn_close); // the first usable at start
        if (unlocked) {
            form->unlockSteps();
            form->cbb_database->setFocus();
        }
        QStringList visited{QApplication::focusWidget()->objectName()};
        while (visited.size() < visits.size()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, visits);
    }

    void lockedAtStartUnlockedBySteps() {
        QVERIFY(showAndActivate());
        QSignalSpy doPressed(form->btn_do, &QPushButton::clicked);
        QTest::mouseClick(form->btn_do, Qt::LeftButton);
        QCOMPARE(doPressed.count(), 0);
        QVERIFY(!form->cbb_database->isEnabled());
        QVERIFY(!form->cbb_database->isEditable());
        QCOMPARE(form->cbb_database->count(), 0);

        form->unlockSteps();

        QVERIFY(form->btn_do->isEnabled());
        QVERIFY(form->grp_db->isEnabled());
        QVERIFY(form->cbb_database->isEnabled());
        QCOMPARE(form->grp_db->palette().color(QPalette::Window), QColor(Qt::yellow));
        const QImage shot = form->grab().toImage();
        QCOMPARE(shot.pixelColor(form->grp_db->mapTo(form.get(), QPoint(4, 70))),
                 QColor(Qt::yellow));
        forms::ScriptedModals modals; // the press asks for a database first
        QTest::mouseClick(form->btn_do, Qt::LeftButton);
        QCOMPARE(doPressed.count(), 1);
        QCOMPARE(modals.messages().size(), 1u);
        // Memo1 and Button1 stay hidden.
        QVERIFY(!form->Memo1->isVisible());
        QVERIFY(!form->Button1->isVisible());
    }

    void dropDownItemsAre13PixelsHigh() {
        form->cbb_database->addItems({"db1", "数据库"});
        QCOMPARE(form->cbb_database->view()->sizeHintForRow(0), 13);
        QCOMPARE(form->cbb_database->view()->sizeHintForRow(1), 13);
    }

    void chosenDatabaseNameIsTrimmed_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing chosen") << QStringList{"db1"} << -1 << "";
        QTest::newRow("empty list") << QStringList{} << -1 << "";
        QTest::newRow("blanks and control characters") << QStringList{" \t db1\r\n "} << 0 << "db1";
        QTest::newRow("inner blanks kept") << QStringList{"a", "  my db  "} << 1 << "my db";
        QTest::newRow("Chinese name") << QStringList{"\x01数据库\x1f"} << 0 << "数据库";
        QTest::newRow("bracket kept as it is") << QStringList{" x]y "} << 0 << "x]y";
    }
    void chosenDatabaseNameIsTrimmed() {
        QFETCH(QStringList, items);
        QFETCH(int, chosen);
        QFETCH(QString, expected);
        form->unlockSteps();
        form->cbb_database->addItems(items);
        form->cbb_database->setCurrentIndex(chosen);
        QCOMPARE(QString::fromStdString(form->chosenDatabaseName()), expected);
    }

    void exitClosesTheWindowWithoutAQuestion() {
        QVERIFY(showAndActivate());
        forms::ScriptedModals modals;
        QTest::mouseClick(form->btn_close, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QVERIFY(modals.messages().empty());
        QVERIFY(modals.problems().isEmpty());
    }

    void inputMethodIsAskedForByTheListAndTheBuffer() {
        QStringList asking;
        for (const QWidget* w : form->findChildren<QWidget*>()) {
            const QString name = forms::requestedInputMethod(*w);
            if (!name.isEmpty()) {
                QCOMPARE(name, QStringLiteral("中文 (简体) - 微软拼音"));
                asking << w->objectName();
            }
        }
        asking.sort();
        QCOMPARE(asking, QStringList({"Memo1", "cbb_database"}));

        QStringList requests;
        const auto previous =
            forms::installInputMethodActivator([&](const QString& name) { requests << name; });
        QVERIFY(showAndActivate());
        form->unlockSteps();
        form->cbb_database->setFocus();
        form->btn_close->setFocus();
        forms::installInputMethodActivator(previous);
        QCOMPARE(requests, QStringList{forms::chineseInputMethod()});
    }
};

LOGCOMPRESS_GUI_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
