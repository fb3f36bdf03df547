#include "platform/wayland/KWinScreenShot.h"

#include "platform/FileDescriptor.h"
#include "platform/wayland/DBusService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroFuture>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
const QString kService = QStringLiteral("org.kde.KWin");
const QString kPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString kInterface = QStringLiteral("org.kde.KWin.ScreenShot2");

// Everything written into the pipe until KWin closes its end, or nothing when it takes too long.
QByteArray readToEnd(const FileDescriptor &fd, int timeoutMs)
{
    QByteArray data;
    QDeadlineTimer deadline(timeoutMs);
    char buffer[1 << 16];
    for (;;) {
        pollfd ready{fd.get(), POLLIN, 0};
        const int waited = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited <= 0)
            return {};
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            return data;
        data.append(buffer, got);
    }
}

// The call, sent with the pipe's writing end; once the pending call is gone this process keeps no
// copy of that end, so the pipe ends when KWin closes it.
QDBusPendingCall sendCapture(QDBusConnection &bus, const QRect &area, FileDescriptor writing)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CaptureArea"));
    call << area.x() << area.y() << uint(area.width()) << uint(area.height())
         << QVariantMap{{QStringLiteral("include-cursor"), false}, {QStringLiteral("native-resolution"), true}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(writing.get()));
    return bus.asyncCall(call, KWinScreenShot::kTimeoutMs);
}
} // namespace

KWinScreenShot::KWinScreenShot(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

bool KWinScreenShot::isOffered()
{
    return DBusService::answersProperty(m_bus, kService, kPath, kInterface, QStringLiteral("Version"));
}

QCoro::Task<KWinScreenShot::Result> KWinScreenShot::capture(QRect area)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        co_return Result{QImage(), false, QStringLiteral("no pipe for KWin's screenshot: ") + QString::fromLocal8Bit(strerror(errno))};
    FileDescriptor reading(ends[0]);
    // Read from the start: KWin may write before it answers, and the picture is larger than a pipe holds.
    QFuture<QByteArray> pixels = QtConcurrent::run(readToEnd, std::move(reading), kTimeoutMs);
    QDBusMessage reply;
    {
        // The pending call keeps the message it sent, and with it a copy of the pipe's writing end.
        QDBusPendingCall pending = sendCapture(m_bus, area, FileDescriptor(ends[1]));
        reply = co_await pending;
    }
    const QByteArray data = co_await pixels;

    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (reply.errorName().endsWith(QLatin1String("NoAuthorized")) || reply.errorName().endsWith(QLatin1String("NotAuthorized")))
            co_return Result{QImage(), true,
                             QStringLiteral("KWin takes screenshots only for programs whose desktop entry allows it; "
                                            "install Parlune's entry (scripts/install-desktop-entry.sh) and start Parlune again")};
        co_return Result{QImage(), false, QStringLiteral("KWin's screenshot failed: ") + reply.errorMessage()};
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || stride < width || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        co_return Result{QImage(), false, QStringLiteral("KWin's screenshot came without its size")};
    if (data.size() < qsizetype(stride) * height)
        co_return Result{QImage(), false, QStringLiteral("KWin's screenshot came incomplete")};
    // The image owns the bytes it shows: the buffer goes with the last copy of it.
    auto *bytes = new QByteArray(data);
    QImage image(reinterpret_cast<const uchar *>(bytes->constData()), width, height, stride, format,
                 [](void *held) { delete static_cast<QByteArray *>(held); }, bytes);
    co_return Result{std::move(image), false, QString()};
}
