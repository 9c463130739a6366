#include "main.h"

#include "Batches.h"
#include "Data.h"
#include "DatabaseList.h"
#include "TextUtil.h"
#include "uDBConnection.h"
#include "ui_main.h"

#include "forms/Colours.h"
#include "forms/Fonts.h"
#include "forms/Handler.h"
#include "forms/InputMethod.h"
#include "forms/ItemHeight.h"
#include "forms/Messages.h"
#include "forms/Modal.h"
#include "forms/Placement.h"

#include <algorithm>

namespace {

// The step 2 list as the list reader fills it. No item is chosen after a
// fill: the user picks one.
class ComboNameList : public NameList {
public:
    explicit ComboNameList(QComboBox& combo) : combo_(combo) {}
    void clear() override { combo_.clear(); }
    void append(const std::string& name) override {
        combo_.addItem(QString::fromStdString(name));
        combo_.setCurrentIndex(-1);
    }

private:
    QComboBox& combo_;
};

// The hidden Memo1, one statement a line.
class MemoBuffer : public BatchBuffer {
public:
    explicit MemoBuffer(QPlainTextEdit& memo) : memo_(memo) {}
    void clear() override { memo_.clear(); }
    void addLine(const std::string& line) override {
        memo_.appendPlainText(QString::fromStdString(line));
    }
    std::vector<std::string> lines() const override {
        std::vector<std::string> out;
        for (const QString& line : memo_.toPlainText().split(QLatin1Char('\n')))
            out.push_back(line.toStdString());
        return out;
    }

private:
    QPlainTextEdit& memo_;
};

} // namespace

TFrm_main* Frm_main = nullptr;

TFrm_main::TFrm_main(QWidget* parent)
    : forms::Form(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
    // The widgets belong to this window; the generated holder is only needed
    // to build them.
    Ui::TFrm_main ui;
    ui.setupUi(this);
    Panel1 = ui.Panel1;
    btn_config = ui.btn_config;
    grp_db = ui.grp_db;
    cbb_database = ui.cbb_database;
    Memo1 = ui.Memo1;
    btn_do = ui.btn_do;
    btn_close = ui.btn_close;
    Label2 = ui.Label2;
    Button1 = ui.Button1;
    Label3 = ui.Label3;
    GroupBox1 = ui.GroupBox1;
    GroupBox2 = ui.GroupBox2;
    Label1 = ui.Label1;

    // No layouts: the border can be dragged, the controls keep their places.
    setFont(forms::designFont(13));
    forms::setBackground(*this, Qt::white);
    forms::setBackground(*Panel1, forms::buttonFace());
    // grp_db has a colour of its own, so that unlocking can turn it yellow.
    forms::setBackground(*grp_db, forms::buttonFace());
    Label1->setFont(forms::designFont(18));
    // Labels take the width of their text, so the warning is never cut
    // short inside its own box.
    Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());
    forms::setTextColour(*Label1, Qt::red);
    forms::setItemHeight(*cbb_database, 13);

    forms::requestInputMethodOnFocus(*cbb_database, forms::chineseInputMethod());
    forms::requestInputMethodOnFocus(*Memo1, forms::chineseInputMethod());

    // The first control of the focus chain that can take the focus at start.
    btn_close->setFocus();
    forms::centreOnDesktop(*this);

    forms::connectHandler(btn_close, &QPushButton::clicked, this, &TFrm_main::btn_closeClick);
    forms::connectHandler(btn_config, &QPushButton::clicked, this, &TFrm_main::btn_configClick);
    forms::connectHandler(btn_do, &QPushButton::clicked, this, &TFrm_main::btn_doClick);
    forms::connectHandler(Button1, &QPushButton::clicked, this, &TFrm_main::Button1Click);
}

void TFrm_main::btn_closeClick() {
    close();
}

void TFrm_main::btn_configClick() {
    {
        TfrmDBConnection dialog; // no owner, one per use
        forms::showModal(dialog);
    }
    if (!DM->conn1.connected())
        return;
    ComboNameList list(*cbb_database);
    QString failure;
    try {
        readRegisteredDatabases(DM->Query1, list);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(databaseListFailedMessage) + QStringLiteral("\r\n\r\n") +
                  QString::fromStdString(error.what());
    }
    unlockSteps();
    if (!failure.isEmpty())
        forms::showMessage(failure, forms::MessageIcon::Exclamation);
}

void TFrm_main::btn_doClick() {
    const std::string database = chosenDatabaseName();
    runMaintenance(database, logShrinkBatch(database));
}

void TFrm_main::Button1Click() {
    runMaintenance(chosenDatabaseName(), draftPurgeBatch());
}

void TFrm_main::runMaintenance(const std::string& database, const Batch& batch) {
    MemoBuffer buffer(*Memo1);
    const BatchOutcome outcome = runBatch(*DM, database, batch, buffer);
    forms::showMessage(QString::fromStdString(outcome.message),
                       outcome.kind == BatchOutcome::Kind::Completed ? forms::MessageIcon::Information
                                                                     : forms::MessageIcon::Exclamation);
}

void TFrm_main::unlockSteps() {
    btn_do->setEnabled(true);
    forms::setBackground(*grp_db, Qt::yellow);
    grp_db->setEnabled(true);
}

std::string TFrm_main::chosenDatabaseName() const {
    return trimmed(cbb_database->currentText().toStdString());
}
