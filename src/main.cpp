#include "main.h"

#include "TextUtil.h"
#include "ui_main.h"

#include "forms/Colours.h"
#include "forms/Fonts.h"
#include "forms/Handler.h"
#include "forms/InputMethod.h"
#include "forms/ItemHeight.h"
#include "forms/Placement.h"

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
    forms::setTextColour(*Label1, Qt::red);
    forms::setItemHeight(*cbb_database, 13);

    forms::requestInputMethodOnFocus(*cbb_database, forms::chineseInputMethod());
    forms::requestInputMethodOnFocus(*Memo1, forms::chineseInputMethod());

    // The first control of the focus chain that can take the focus at start.
    btn_close->setFocus();
    forms::centreOnDesktop(*this);

    forms::connectHandler(btn_close, &QPushButton::clicked, this, &TFrm_main::btn_closeClick);
}

void TFrm_main::btn_closeClick() {
    close();
}

void TFrm_main::unlockSteps() {
    btn_do->setEnabled(true);
    forms::setBackground(*grp_db, Qt::yellow);
    grp_db->setEnabled(true);
}

std::string TFrm_main::chosenDatabaseName() const {
    return trimmed(cbb_database->currentText().toStdString());
}
