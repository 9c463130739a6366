// What start-up is measured against: the least a Qt program does to show a
// window of the main window's size holding one line of Chinese.
//
//   logcompress_bench_label WIDTH HEIGHT
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    if (argc == 3)
        window.resize(std::stoi(argv[1]), std::stoi(argv[2]));
    window.setWindowTitle(QStringLiteral("label"));
    QLabel label(QString::fromUtf8("请选择要压缩的数据库"), &window);
    label.move(16, 16);
    window.show();
    return app.exec();
}
