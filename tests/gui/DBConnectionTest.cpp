// The connection settings dialog against its design: every control, the
// window, the focus chain, the radio handlers, Enter and Esc, accelerators
// (the disabled labels' among them), reopening, input method requests.
#include "GuiTestMain.h"

#include "Data.h"
#include "uDBConnection.h"

#include "forms/Colours.h"
#include "forms/InputMethod.h"
#include "forms/Modal.h"
#include "forms/ScriptedModals.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>

#include <functional>
#include <map>
#include <memory>

namespace {

QWidget* member(const TfrmDBConnection& dialog, const QString& name) {
    const std::map<QString, QWidget*> members{
        {"Image1", dialog.Image1},
        {"lblServerList", dialog.lblServerList},
        {"Bevel1", dialog.Bevel1},
        {"Bevel2", dialog.Bevel2},
        {"Label2", dialog.Label2},
        {"lblLogin", dialog.lblLogin},
        {"lblPassword", dialog.lblPassword},
        {"cbServerList", dialog.cbServerList},
        {"rdoWindows", dialog.rdoWindows},
        {"rdoSQLServer", dialog.rdoSQLServer},
        {"edtLoginUser", dialog.edtLoginUser},
        {"edtPassword", dialog.edtPassword},
        {"btnCancel", dialog.btnCancel},
        {"btnTestConnect", dialog.btnTestConnect},
    };
    const auto found = members.find(name);
    return found == members.end() ? nullptr : found->second;
}

QString shownText(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return {};
}

// What a radio button's indicator takes from its width.
int radioIndicatorRoom() {
    const QStyle* style = QApplication::style();
    return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
}

QColor editBackground(const QWidget* edit) {
    return edit->palette().color(edit->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::Base);
}

// Shows `dialog` modally through the program's seam and lets `act` play the
// user; returns the modal result.
int runModally(TfrmDBConnection& dialog, std::function<void(TfrmDBConnection&)> act,
               QStringList* problems = nullptr) {
    forms::ScriptedModals modals;
    modals.onNextDialog<TfrmDBConnection>([&](TfrmDBConnection& shown) {
        shown.activateWindow();
        if (!QTest::qWaitForWindowActive(&shown))
            QFAIL("the dialog did not become active");
        act(shown);
    });
    const int result = forms::showModal(dialog);
    if (problems)
        *problems = modals.problems();
    return result;
}

} // namespace

class DBConnectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TDM> dm; // pressing the test button really tests a connection
    std::unique_ptr<TfrmDBConnection> dialog;

    bool showAndActivate() {
        dialog->show();
        dialog->activateWindow();
        return QTest::qWaitForWindowActive(dialog.get());
    }

    // The state every opening starts from.
    static void verifyDesignValues(const TfrmDBConnection& d) {
        QCOMPARE(d.cbServerList->currentText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(d.cbServerList->count(), 0);
        QVERIFY(d.rdoWindows->isChecked());
        QVERIFY(!d.rdoSQLServer->isChecked());
        QCOMPARE(d.edtLoginUser->text(), QStringLiteral("sa"));
        QVERIFY(d.edtPassword->text().isEmpty());
        QVERIFY(!d.edtLoginUser->isEnabled());
        QVERIFY(!d.edtPassword->isEnabled());
        QCOMPARE(editBackground(d.edtLoginUser), forms::buttonFace());
        QCOMPARE(editBackground(d.edtPassword), forms::buttonFace());
        QVERIFY(!d.lblLogin->isEnabled());
        QVERIFY(!d.lblPassword->isEnabled());
    }

private slots:
    void init() {
        dm = std::make_unique<TDM>();
        DM = dm.get();
        dialog = std::make_unique<TfrmDBConnection>();
    }
    void cleanup() {
        dialog.reset();
        DM = nullptr;
        dm.reset();
    }

    void controlsMatchTheDesign_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        // clang-format off
        QTest::newRow("Image1")         << "QLabel"       << QRect(8, 8, 37, 37)      << "" << true;
        QTest::newRow("lblServerList")  << "QLabel"       << QRect(49, 20, 138, 12)   << "SQL SERVER服务器名称(&S)" << true;
        QTest::newRow("Bevel1")         << "QFrame"       << QRect(5, 57, 332, 2)     << "" << true;
        QTest::newRow("Bevel2")         << "QFrame"       << QRect(5, 188, 332, 2)    << "" << true;
        QTest::newRow("Label2")         << "QLabel"       << QRect(16, 68, 48, 12)    << "连接使用" << true;
        QTest::newRow("lblLogin")       << "QLabel"       << QRect(64, 142, 54, 12)   << "用户名(&L)" << false;
        QTest::newRow("lblPassword")    << "QLabel"       << QRect(64, 168, 54, 12)   << "密  码(&P)" << false;
        QTest::newRow("cbServerList")   << "QComboBox"    << QRect(172, 16, 143, 20)  << "127.0.0.1" << true;
        QTest::newRow("rdoWindows")     << "QRadioButton" << QRect(32, 88, 145, 17)   << "Windows 身份验证(&W)" << true;
        QTest::newRow("rdoSQLServer")   << "QRadioButton" << QRect(32, 112, 153, 17)  << "SQL Server 身份验证(&Q)" << true;
        QTest::newRow("edtLoginUser")   << "QLineEdit"    << QRect(125, 138, 196, 20) << "sa" << false;
        QTest::newRow("edtPassword")    << "QLineEdit"    << QRect(125, 164, 196, 20) << "" << false;
        QTest::newRow("btnTestConnect") << "QPushButton"  << QRect(166, 200, 75, 25)  << "测试连接" << true;
        QTest::newRow("btnCancel")      << "QPushButton"  << QRect(248, 200, 75, 25)  << "取消" << true;
        // clang-format on
    }
    void controlsMatchTheDesign() {
        QFETCH(QString, className);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(showAndActivate());

        QWidget* control = member(*dialog, name);
        QVERIFY(control);
        QCOMPARE(control->objectName(), name);
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
        QCOMPARE(control->parentWidget(), static_cast<QWidget*>(dialog.get()));
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(shownText(control), text);
        QVERIFY(control->isVisible());
        QCOMPARE(control->isEnabled(), enabled);
    }

    void windowSettings() {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("数据库连接参数设置"));
        QCOMPARE(dialog->size(), QSize(343, 240));
        // A dialog border: fixed size, no minimise or maximise box.
        QCOMPARE(dialog->minimumSize(), QSize(343, 240));
        QCOMPARE(dialog->maximumSize(), QSize(343, 240));
        const Qt::WindowFlags flags = dialog->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));

        QCOMPARE(dialog->font().family(), QStringLiteral("宋体"));
        QCOMPARE(dialog->font().pixelSize(), 12);
        QCOMPARE(dialog->btnCancel->font().pixelSize(), 12);
        QCOMPARE(dialog->palette().color(QPalette::Window), forms::buttonFace());

        QVERIFY(showAndActivate());
        QCOMPARE(dialog->grab().toImage().pixelColor(200, 100), forms::buttonFace());
        const QPoint offset = dialog->geometry().center() -
                              QGuiApplication::primaryScreen()->availableGeometry().center();
        const int frame = dialog->frameGeometry().width() - dialog->width();
        QVERIFY(qAbs(offset.x()) <= frame + 1);
        QVERIFY(qAbs(offset.y()) <= dialog->frameGeometry().height() - dialog->height() + 1);
    }

    void controlDetails() {
        QVERIFY(dialog->cbServerList->isEditable());
        QCOMPARE(dialog->cbServerList->insertPolicy(), QComboBox::NoInsert);
        QVERIFY(dialog->btnTestConnect->isDefault());
        QVERIFY(!dialog->btnCancel->isDefault());
        QCOMPARE(dialog->lblServerList->buddy(), static_cast<QWidget*>(dialog->cbServerList));
        QCOMPARE(dialog->lblLogin->buddy(), static_cast<QWidget*>(dialog->edtLoginUser));
        QCOMPARE(dialog->lblPassword->buddy(), static_cast<QWidget*>(dialog->edtPassword));
        QCOMPARE(dialog->Bevel1->frameShape(), QFrame::HLine);
        QCOMPARE(dialog->Bevel2->frameShape(), QFrame::HLine);

        QCOMPARE(dialog->edtPassword->echoMode(), QLineEdit::Password);
        dialog->edtPassword->setText(QStringLiteral("密码 x"));
        QCOMPARE(dialog->edtPassword->displayText(), QStringLiteral("****"));
    }

    void pictureIsAGlobeAndServersOnATransparentGround() {
        QCOMPARE(dialog->Image1->alignment(), Qt::AlignCenter);
        const QPixmap picture = dialog->Image1->pixmap();
        QCOMPARE(picture.size(), QSize(37, 37));
        const QImage image = picture.toImage();
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(image.pixelColor(0, 36).alpha(), 0);
        QCOMPARE(image.pixelColor(36, 0).alpha(), 0);
        const QColor globe = image.pixelColor(8, 10);
        QCOMPARE(globe.alpha(), 255);
        QVERIFY2(globe.blue() > globe.red() + 40, qPrintable(globe.name())); // sea blue
        const QColor cabinet = image.pixelColor(31, 30);
        QCOMPARE(cabinet.alpha(), 255);
        QVERIFY2(qAbs(cabinet.red() - cabinet.blue()) < 40, qPrintable(cabinet.name())); // grey
    }

    void focusChainFollowsTheDesignTabOrder() {
        QStringList chain;
        for (QWidget* w = dialog->nextInFocusChain(); w != dialog.get(); w = w->nextInFocusChain())
            if (w->window() == dialog.get() && (w->focusPolicy() & Qt::TabFocus) &&
                member(*dialog, w->objectName()))
                chain << w->objectName();
        const auto start = chain.indexOf("cbServerList");
        chain = chain.mid(start) + chain.mid(0, start);
        QCOMPARE(chain, QStringList({"cbServerList", "rdoWindows", "rdoSQLServer", "edtLoginUser",
                                     "edtPassword", "btnTestConnect", "btnCancel"}));

        QVERIFY(showAndActivate());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->cbServerList));
    }

    void radioButtonsSwitchTheTextBoxes_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("boxesUsable");
        QTest::newRow("SQL Server") << QStringList{"rdoSQLServer"} << true;
        QTest::newRow("SQL Server, then Windows")
            << QStringList{"rdoSQLServer", "rdoWindows"} << false;
        QTest::newRow("Windows while selected") << QStringList{"rdoWindows"} << false;
        QTest::newRow("SQL Server twice") << QStringList{"rdoSQLServer", "rdoSQLServer"} << true;
        QTest::newRow("back and forth")
            << QStringList{"rdoSQLServer", "rdoWindows", "rdoSQLServer"} << true;
    }
    void radioButtonsSwitchTheTextBoxes() {
        QFETCH(QStringList, clicks);
        QFETCH(bool, boxesUsable);
        QVERIFY(showAndActivate());
        for (const QString& name : clicks)
            QTest::mouseClick(member(*dialog, name), Qt::LeftButton);

        QCOMPARE(dialog->rdoSQLServer->isChecked(), boxesUsable);
        QCOMPARE(dialog->rdoWindows->isChecked(), !boxesUsable);
        const QColor background = boxesUsable ? QColor(Qt::white) : forms::buttonFace();
        for (QWidget* box : {static_cast<QWidget*>(dialog->edtLoginUser),
                             static_cast<QWidget*>(dialog->edtPassword)}) {
            QCOMPARE(box->isEnabled(), boxesUsable);
            QCOMPARE(editBackground(box), background);
        }
        // The labels stay greyed whatever the mode.
        QVERIFY(!dialog->lblLogin->isEnabled());
        QVERIFY(!dialog->lblPassword->isEnabled());
        // The texts stay as they were.
        QCOMPARE(dialog->edtLoginUser->text(), QStringLiteral("sa"));
    }

    void enterPressesTheTestButton_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::newRow("server box, Return") << "cbServerList" << int(Qt::Key_Return);
        QTest::newRow("server box, keypad Enter") << "cbServerList" << int(Qt::Key_Enter);
        QTest::newRow("radio button") << "rdoWindows" << int(Qt::Key_Return);
        QTest::newRow("password box") << "edtPassword" << int(Qt::Key_Return);
    }
    void enterPressesTheTestButton() {
        QFETCH(QString, focused);
        QFETCH(int, key);
        QSignalSpy testPressed(dialog->btnTestConnect, &QPushButton::clicked);
        QSignalSpy cancelPressed(dialog->btnCancel, &QPushButton::clicked);
        QStringList problems;
        const int result = runModally(
            *dialog,
            [&](TfrmDBConnection& d) {
                d.rdoSQLServerClick(); // so that every box can take the focus
                d.cbServerList->setEditText(QStringLiteral("127.0.0.1,1")); // refused at once
                member(d, focused)->setFocus();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
                QCOMPARE(testPressed.count(), 1);
                QVERIFY(d.isVisible()); // nothing else closes it
                d.btnCancel->click();
            },
            &problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(testPressed.count(), 1);
        QCOMPARE(cancelPressed.count(), 1);
        QCOMPARE(dialog->cbServerList->count(), 0); // Enter adds nothing to the list
    }

    void escPressesCancel_data() {
        QTest::addColumn<QString>("focused");
        QTest::newRow("server box") << "cbServerList";
        QTest::newRow("radio button") << "rdoSQLServer";
        QTest::newRow("test button") << "btnTestConnect";
    }
    void escPressesCancel() {
        QFETCH(QString, focused);
        QSignalSpy cancelPressed(dialog->btnCancel, &QPushButton::clicked);
        QSignalSpy testPressed(dialog->btnTestConnect, &QPushButton::clicked);
        QStringList problems;
        const int result = runModally(
            *dialog,
            [&](TfrmDBConnection& d) {
                member(d, focused)->setFocus();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            },
            &problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(cancelPressed.count(), 1);
        QCOMPARE(testPressed.count(), 0);
        QVERIFY(!dialog->isVisible());
    }

    void cancelAndTheCloseBoxEndWithCancel_data() {
        QTest::addColumn<bool>("byCloseBox");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("close box") << true;
    }
    void cancelAndTheCloseBoxEndWithCancel() {
        QFETCH(bool, byCloseBox);
        QStringList problems;
        const int result = runModally(
            *dialog,
            [&](TfrmDBConnection& d) {
                if (byCloseBox)
                    d.close();
                else
                    QTest::mouseClick(d.btnCancel, Qt::LeftButton);
            },
            &problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(result, int(QDialog::Rejected));
    }

    // A label's accelerator moves the focus only while the label is enabled.
    void accelerators_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focusAfter");
        QTest::newRow("Alt+S: server box") << int(Qt::Key_S) << "cbServerList";
        QTest::newRow("Alt+L: nothing, its label is disabled") << int(Qt::Key_L) << "btnCancel";
        QTest::newRow("Alt+P: nothing, its label is disabled") << int(Qt::Key_P) << "btnCancel";
        QTest::newRow("Alt+W: Windows authentication") << int(Qt::Key_W) << "rdoWindows";
        QTest::newRow("Alt+Q: SQL Server authentication") << int(Qt::Key_Q) << "rdoSQLServer";
    }
    void accelerators() {
        QFETCH(int, key);
        QFETCH(QString, focusAfter);
        QVERIFY(showAndActivate());
        // The boxes usable, so that only the labels' state keeps them out.
        dialog->rdoSQLServer->click();
        QVERIFY(dialog->edtLoginUser->isEnabled());
        dialog->btnCancel->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->btnCancel));

        QTest::keyClick(dialog->btnCancel, Qt::Key(key), Qt::AltModifier);

        QCOMPARE(QApplication::focusWidget()->objectName(), focusAfter);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->edtLoginUser->text(), QStringLiteral("sa"));
        QVERIFY(dialog->edtPassword->text().isEmpty());
    }

    // Alt with a letter nobody answers does nothing where the user types
    // either, as on Windows: it types no letter into the box.
    void anUnansweredAltKeyTypesNothing_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::newRow("Alt+L in the password box") << "edtPassword" << int(Qt::Key_L);
        QTest::newRow("Alt+P in the user box") << "edtLoginUser" << int(Qt::Key_P);
        QTest::newRow("Alt+L in the server box") << "cbServerList" << int(Qt::Key_L);
        QTest::newRow("Alt+X, no accelerator at all") << "edtPassword" << int(Qt::Key_X);
    }
    void anUnansweredAltKeyTypesNothing() {
        QFETCH(QString, box);
        QFETCH(int, key);
        QVERIFY(showAndActivate());
        dialog->rdoSQLServer->click();
        dialog->edtLoginUser->clear();
        dialog->edtPassword->clear();
        dialog->cbServerList->setEditText(QString());
        auto* target = dialog->findChild<QWidget*>(box);
        QVERIFY(target);
        target->setFocus();

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A); // plain keys still type

        QVERIFY(target->hasFocus());
        const QString typed = box == "edtPassword"    ? dialog->edtPassword->text()
                              : box == "edtLoginUser" ? dialog->edtLoginUser->text()
                                                      : dialog->cbServerList->currentText();
        QCOMPARE(typed, QStringLiteral("a"));
    }

    // The Chinese texts have glyphs, and each text fits the room its control
    // leaves it. lblServerList runs under cbServerList by design: its whole
    // text is set tighter to show left of the box.
    void textsRenderAndFit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("room");
        const int radioRoom = 145 - radioIndicatorRoom();
        QTest::newRow("lblServerList") << "lblServerList"
                                       << "SQL SERVER服务器名称(S)" << 172 - 49;
        QTest::newRow("Label2") << "Label2"
                                << "连接使用" << 48;
        QTest::newRow("lblLogin") << "lblLogin"
                                  << "用户名(L)" << 54;
        QTest::newRow("lblPassword") << "lblPassword"
                                     << "密  码(P)" << 54;
        QTest::newRow("rdoWindows") << "rdoWindows"
                                    << "Windows 身份验证(W)" << radioRoom;
        QTest::newRow("rdoSQLServer") << "rdoSQLServer"
                                      << "SQL Server 身份验证(Q)" << 153 - radioIndicatorRoom();
        QTest::newRow("btnTestConnect") << "btnTestConnect"
                                        << "测试连接" << 75 - 8;
        QTest::newRow("btnCancel") << "btnCancel"
                                   << "取消" << 75 - 8;
    }
    void textsRenderAndFit() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(int, room);
        const QWidget* control = member(*dialog, name);
        QCOMPARE(QString(shownText(control)).remove('&').left(shown.size()), shown);
        const QFontMetricsF metrics(control->font());
        for (const QChar c : shown)
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
        QVERIFY2(
            metrics.horizontalAdvance(shown) <= room,
            qPrintable(
                QStringLiteral("%1 px for %2 px").arg(metrics.horizontalAdvance(shown)).arg(room)));
    }

    // Drawn, the label's last stroke, the ")" of "(S)", ends left of the box.
    void theServerLabelEndsLeftOfTheServerBox() {
        const QImage drawn = dialog->lblServerList->grab().toImage();
        int rightmostInk = -1;
        for (int x = 0; x < drawn.width(); ++x)
            for (int y = 0; y < drawn.height(); ++y)
                if (qGray(drawn.pixel(x, y)) < 128)
                    rightmostInk = x;
        const int room = dialog->cbServerList->x() - dialog->lblServerList->x();
        QVERIFY2(rightmostInk > room - 20 && rightmostInk < room,
                 qPrintable(QStringLiteral("ink ends at %1 of %2").arg(rightmostInk).arg(room)));
        QCOMPARE(dialog->lblServerList->pos(), QPoint(49, 20)); // the design's place
    }

    void reopeningShowsTheDesignValuesAgain() {
        verifyDesignValues(*dialog);
        QVERIFY(showAndActivate());
        dialog->rdoSQLServer->click();
        dialog->cbServerList->setCurrentText(QStringLiteral("db.example.com,1433"));
        dialog->edtLoginUser->setText(QStringLiteral("admin"));
        dialog->edtPassword->setText(QStringLiteral("secret"));
        dialog->btnCancel->click();
        dialog.reset();

        TfrmDBConnection reopened;
        verifyDesignValues(reopened);
    }

    void textEntryControlsAskForTheInputMethod() {
        QStringList asking;
        for (const QWidget* w : dialog->findChildren<QWidget*>()) {
            const QString name = forms::requestedInputMethod(*w);
            if (!name.isEmpty()) {
                QCOMPARE(name, QStringLiteral("中文 (简体) - 微软拼音"));
                asking << w->objectName();
            }
        }
        asking.sort();
        QCOMPARE(asking, QStringList({"cbServerList", "edtLoginUser", "edtPassword"}));
    }
};

LOGCOMPRESS_GUI_TEST_MAIN(DBConnectionTest)
#include "DBConnectionTest.moc"
