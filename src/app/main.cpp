#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel window(QObject::tr("TBK viewer\n\nThe main window is not built yet."));
    window.setAlignment(Qt::AlignCenter);
    window.setWindowTitle(QStringLiteral("TBK viewer"));
    window.resize(640, 360);
    window.show();
    return application.exec();
}
