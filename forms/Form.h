#pragma once

#include <QWidget>

namespace forms {

// A top-level window of the program. Closing the application's main form, by
// any means, ends the message loop at once; closing another form does not.
class Form : public QWidget {
public:
    explicit Form(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace forms
