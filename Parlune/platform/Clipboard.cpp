/*
 * Converts between text and lists of format and bytes, and reads or fills Qt's clipboard with such
 * lists. Text calls go through the virtual contents() and setContents(), so they also work on an
 * installed clipboard.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace {
// Does not own the clipboard; it turns null when that object is destroyed, and shared() then falls
// back to Qt's.
QPointer<Clipboard> g_installed;
} // namespace

QString Clipboard::textOf(const Contents &contents)
{
    // The outer loop runs over the types, so their order here decides, not the order in which the
    // formats were offered.
    for (const char *type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}) {
        for (const auto &[format, bytes] : contents) {
            if (format.compare(QLatin1String(type), Qt::CaseInsensitive) == 0)
                return QString::fromUtf8(bytes);
        }
    }
    return {};
}

QString Clipboard::text()
{
    return textOf(contents());
}

void Clipboard::setText(const QString &text)
{
    setContents({{QStringLiteral("text/plain"), text.toUtf8()}});
}

Clipboard &Clipboard::shared()
{
    static QtClipboard *qt = new QtClipboard;
    Clipboard *clipboard = g_installed.data();
    return clipboard ? *clipboard : *qt;
}

void Clipboard::install(Clipboard *clipboard)
{
    g_installed = clipboard;
}

Clipboard::Contents QtClipboard::contents()
{
    Contents contents;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return contents;
    for (const QString &format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty())
            contents.append({format, bytes});
    }
    return contents;
}

void QtClipboard::setContents(const Contents &contents)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : contents) {
        // Text set as text is also served in the window system's own text types.
        if (format == QLatin1String("text/plain"))
            data->setText(QString::fromUtf8(bytes));
        else
            data->setData(format, bytes);
    }
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(data);
}
