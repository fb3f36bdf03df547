// A one-field window that dictation pastes into: prints "READY" once shown and then
// "TEXT <monotonic ns> <text>" at every change of its field.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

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
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Paste target"));
    field.resize(600, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("TEXT %lld %s\n", monotonicNs(), text.toUtf8().constData());
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    field.setFocus();
    QTimer::singleShot(0, [] {
        std::printf("READY\n");
        std::fflush(stdout);
    });
    return app.exec();
}
