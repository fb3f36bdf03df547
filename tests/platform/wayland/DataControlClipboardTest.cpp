// The clipboard of a Wayland session, on a real headless sway: what native Wayland programs paste
// and what they copied, read by wl-paste and put up by wl-copy (other clients of the compositor).
#include "dictation/SystemPaste.h"
#include "platform/PasteKeystroke.h"
#include "platform/wayland/DataControlClipboard.h"
#include "support/EventLoop.h"
#include "support/PrivateSway.h"
#include "support/QStringPrinter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

class DataControlClipboardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool : {"wl-paste", "wl-copy"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "missing " << tool;
        }
        sway = std::make_unique<PrivateSway>(QStringList{});
        if (!sway->isRunning())
            GTEST_SKIP() << sway->error().toStdString();
        m_savedWayland = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", sway->waylandDisplay().toLocal8Bit());
    }
    void TearDown() override
    {
        if (sway && sway->isRunning())
            qputenv("WAYLAND_DISPLAY", m_savedWayland);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        sway->addTo(env);
        return env;
    }

    // What a native program's paste gets in `type`, read on the event loop (our clipboard's
    // thread answers while it runs); nothing when the read failed.
    std::optional<QString> paste(const QString &type = {})
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        QStringList arguments{QStringLiteral("--no-newline")};
        if (!type.isEmpty())
            arguments << QStringLiteral("--type") << type;
        process.start(QStringLiteral("wl-paste"), arguments);
        if (!EventLoop::runUntil([&] { return process.state() == QProcess::NotRunning; }, 10000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // A native program copies `text` (wl-copy stays behind to serve it).
    bool copy(const QString &text)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("wl-copy"), {text});
        return process.waitForFinished(10000) && process.exitCode() == 0
            && EventLoop::runUntil([&] { return paste() == text; }, 5000);
    }

    std::unique_ptr<PrivateSway> sway;

private:
    QByteArray m_savedWayland;
};

// The paste key of a test: the "target" reads the clipboard the moment the key is sent, as a
// native program does on Ctrl+V.
class ReadingPasteKeystroke final : public PasteKeystroke
{
public:
    std::function<void()> onPaste;
    bool postPaste(Keys) override
    {
        onPaste();
        return true;
    }
};

} // namespace

TEST_F(DataControlClipboardTest, WhatParlunePutsUpIsWhatANativeProgramPastesInEveryTextType)
{
    DataControlClipboard clipboard;
    ASSERT_TRUE(clipboard.isAvailable()) << clipboard.error().toStdString();
    int fetched = 0;
    QObject::connect(&clipboard, &Clipboard::fetched, [&] { ++fetched; });

    clipboard.setText(QStringLiteral("Grüße aus Parlune"));
    for (const QString &type : {QString(), QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
                                QStringLiteral("UTF8_STRING")})
        EXPECT_EQ(paste(type), QStringLiteral("Grüße aus Parlune")) << type.toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return fetched >= 4; }, 5000)) << fetched;
    // Parlune reads back its own without asking anyone.
    EXPECT_EQ(clipboard.text(), QStringLiteral("Grüße aus Parlune"));
}

TEST_F(DataControlClipboardTest, WhatANativeProgramCopiedIsReadAndPutBackWithAllItsFormats)
{
    DataControlClipboard clipboard;
    ASSERT_TRUE(clipboard.isAvailable()) << clipboard.error().toStdString();
    ASSERT_TRUE(copy(QStringLiteral("copied in a Wayland program")));
    const Clipboard::Contents copied = clipboard.contents();
    EXPECT_EQ(Clipboard::textOf(copied), QStringLiteral("copied in a Wayland program"));

    const Clipboard::Contents rich{{QStringLiteral("text/html"), QByteArrayLiteral("<b>bold</b>")},
                                   {QStringLiteral("text/plain"), QByteArrayLiteral("bold")}};
    clipboard.setContents(rich);
    EXPECT_EQ(paste(QStringLiteral("text/html")), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(paste(QStringLiteral("text/plain")), QStringLiteral("bold"));

    clipboard.setContents(copied);
    EXPECT_EQ(paste(), QStringLiteral("copied in a Wayland program"));
}

TEST_F(DataControlClipboardTest, TextPutOnQtsClipboardReachesNativeProgramsToo)
{
    DataControlClipboard clipboard;
    ASSERT_TRUE(clipboard.isAvailable()) << clipboard.error().toStdString();
    QGuiApplication::clipboard()->setText(QStringLiteral("an answer left on the clipboard"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return paste() == QStringLiteral("an answer left on the clipboard"); }, 5000)) << paste().value_or(QString()).toStdString();
    // A native program copying afterwards wins over what Qt still holds on the X side.
    ASSERT_TRUE(copy(QStringLiteral("newer")));
    EXPECT_EQ(clipboard.text(), QStringLiteral("newer"));
}

// A compositor's bridge to Xwayland copies Parlune's X clipboard onto the seat, mark and all. That
// copy is Parlune's own: it is read as what Parlune put up, never fetched through the compositor,
// which would ask the bridge, which on sway then asks itself without end. Here another program
// stands in for the bridge's copy and would hand over something else, and an X program holds the
// X side meanwhile, as the bridge itself may.
TEST_F(DataControlClipboardTest, ParlunesOwnSelectionComingBackThroughTheBridgeIsNeverFetched)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "missing xclip";
    DataControlClipboard clipboard;
    ASSERT_TRUE(clipboard.isAvailable()) << clipboard.error().toStdString();
    clipboard.setText(QStringLiteral("what Parlune put up"));

    QProcess xProgram;
    xProgram.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xProgram.write("the X side's");
    xProgram.closeWriteChannel();
    ASSERT_TRUE(xProgram.waitForFinished(10000));
    ASSERT_TRUE(EventLoop::runUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 5000));

    QProcess copy;
    copy.setProcessEnvironment(environment());
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("application/x-parlune-owner"), QStringLiteral("1")});
    ASSERT_TRUE(copy.waitForFinished(10000) && copy.exitCode() == 0);
    ASSERT_TRUE(EventLoop::runUntil([&] { return paste(QStringLiteral("application/x-parlune-owner")) == QStringLiteral("1"); }, 5000));

    EXPECT_EQ(clipboard.text(), QStringLiteral("what Parlune put up"));
}

TEST_F(DataControlClipboardTest, APasteIntoANativeProgramGivesTheUserTheirClipboardBack)
{
    DataControlClipboard clipboard;
    ASSERT_TRUE(clipboard.isAvailable()) << clipboard.error().toStdString();
    Clipboard::install(&clipboard);
    ReadingPasteKeystroke keys;
    std::optional<QString> pastedByTarget;
    keys.onPaste = [&] { pastedByTarget = paste(); };
    SystemPaste::install(&keys);
    SystemPaste::setLastPasteAt(std::nullopt);

    ASSERT_TRUE(copy(QStringLiteral("the user's own clipboard")));
    SystemPaste::type(QStringLiteral("dictated words"), true);
    EXPECT_EQ(pastedByTarget, QStringLiteral("dictated words"));
    // Each look here is one more read of the clipboard, and the clipboard goes back only once
    // reading has stopped, or at the latest after the restore's limit.
    EXPECT_TRUE(EventLoop::runUntil([&] { return paste() == QStringLiteral("the user's own clipboard"); },
                                    SystemPaste::restoreLimitMs + 3000))
        << paste().value_or(QString()).toStdString();

    SystemPaste::install(nullptr);
    Clipboard::install(nullptr);
}
