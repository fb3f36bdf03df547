/*
 * Hands URLs to Qt's desktop services, and shows files through the file manager's D-Bus service,
 * falling back to the base class on an error or after a second without a reply.
 */
#include "platform/linux/DesktopUrlOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool DesktopUrlOpener::revealInFileManager(const QUrl &url)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, so a space in the path goes out as %20.
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return UrlOpener::revealInFileManager(url);
}
