// A one-field window that dictation and the AI command paste into: prints "READY" once shown
// and then "TEXT <monotonic ns> <text>" at every change of its field, and "RETURN <monotonic ns>"
// at each Return it is typed (which in a terminal would run the line). The field sits inside a
// window of its own so that the accessibility bus reports it as the focused element.
// `--background COLOUR` paints the window in that colour, for tests that look for it on screen;
// `--size WIDTHxHEIGHT` opens it at that size instead of 600 × 60. "ACTIVE 1" and "ACTIVE 0" tell
// when the desktop gives it the keys and takes them away (on Wayland nothing else outside can).
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pastetarget"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Paste target"));
    window.resize(600, 60);
    const QStringList arguments = QApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--size")); at > 0 && at + 1 < arguments.size()) {
        const QStringList size = arguments.at(at + 1).split(u'x');
        if (size.size() == 2 && size.at(0).toInt() > 0 && size.at(1).toInt() > 0)
            window.resize(size.at(0).toInt(), size.at(1).toInt());
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--background")); at > 0 && at + 1 < arguments.size()) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor::fromString(arguments.at(at + 1)));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }
    auto *layout = new QVBoxLayout(&window);
    QLineEdit field;
    field.setAccessibleName(QStringLiteral("Message"));
    layout->addWidget(&field);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("TEXT %lld %s\n", monotonicNs(), text.toUtf8().constData());
        std::fflush(stdout);
    });
    QObject::connect(&field, &QLineEdit::returnPressed, [] {
        std::printf("RETURN %lld\n", monotonicNs());
        std::fflush(stdout);
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        std::printf("ACTIVE %d\n", state == Qt::ApplicationActive ? 1 : 0);
        std::fflush(stdout);
    });
    window.show();
    window.activateWindow();
    field.setFocus();
    QTimer::singleShot(0, [] {
        std::printf("READY\n");
        std::fflush(stdout);
    });
    return app.exec();
}
