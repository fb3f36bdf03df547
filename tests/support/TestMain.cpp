// The main of every test executable: a private home folder, then a QApplication, then the tests.
#include "platform/linux/PulseMicrophoneSource.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    TestHome::install();
    // Tests of a desktop of their own (a CTest fixture) find its display name in a file.
    if (const QByteArray file = qgetenv("PARLUNE_TEST_DISPLAY_FILE"); !file.isEmpty()) {
        QFile display(QString::fromLocal8Bit(file));
        if (display.open(QIODevice::ReadOnly))
            qputenv("DISPLAY", display.readAll().trimmed());
    }
    // The microphone is the test desktop's, as the app's is the user's; a test may set a fake.
    MicrophoneSource::setDefaultFactory([] { return std::make_unique<PulseMicrophoneSource>(); });
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
