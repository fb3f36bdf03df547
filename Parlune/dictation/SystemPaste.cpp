#include "dictation/SystemPaste.h"

#include "dictation/ClipboardHistory.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/PasteKeystroke.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>

PARLUNE_LOGGING_CATEGORY(lcSystemPaste, "SystemPaste")

namespace {
using Snapshot = QList<QPair<QString, QByteArray>>;

std::optional<QDateTime> g_lastPasteAt;
QPointer<PasteKeystroke> g_keystroke;
const Clock *g_clock = nullptr;

const Clock &pasteClock()
{
    return g_clock ? *g_clock : Clock::system();
}

bool isWhiteSpaceOrPunctuation(const QString &text)
{
    const char32_t first = text.toUcs4().value(0);
    return QChar::isSpace(first) || QChar::isPunct(first);
}

Snapshot snapshotClipboard(QClipboard *clipboard)
{
    Snapshot snapshot;
    const QMimeData *data = clipboard->mimeData();
    if (!data)
        return snapshot;
    for (const QString &format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty())
            snapshot.append({format, bytes});
    }
    return snapshot;
}

// One scheduled restore. X11 hands the clipboard over lazily, so the snapshot goes back only
// once the target has read the pasted text (never before the minimum, at the latest after the
// fallback). Restores run in the order their pastes happened.
struct PendingRestore {
    quint64 serial = 0;
    QString pasted; // what the paste put on the clipboard
    Snapshot snapshot;
    QElapsedTimer sinceKey;
    bool fetched = false;
};

std::deque<std::shared_ptr<PendingRestore>> g_pending;
quint64 g_nextSerial = 0;

void restoreNow(const Snapshot &snapshot)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : snapshot)
        data->setData(format, bytes);
    clipboard->setMimeData(data);
}

void runDue(quint64 serial)
{
    // Something copied since our pastes (the user, or an answer left on the clipboard) is newer
    // than every snapshot: it stays, and the snapshots are dropped.
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString current = clipboard ? clipboard->text() : QString();
    const bool stillOurs = std::any_of(g_pending.begin(), g_pending.end(),
                                       [&](const auto &pending) { return pending->pasted == current; });
    if (!stillOurs)
        qCInfo(lcSystemPaste, "the clipboard changed after the paste: left as it is");
    // Restores up to and including `serial`, oldest first.
    while (!g_pending.empty() && g_pending.front()->serial <= serial) {
        const auto pending = g_pending.front();
        g_pending.pop_front();
        if (stillOurs)
            restoreNow(pending->snapshot);
    }
}

void consider(const std::shared_ptr<PendingRestore> &pending, bool fallback)
{
    if (g_pending.empty() || pending->serial < g_pending.front()->serial)
        return; // already restored
    if (fallback || (pending->fetched && pending->sinceKey.elapsed() >= SystemPaste::restoreMinimumMs)) {
        qCInfo(lcSystemPaste, "restoring the clipboard %lld ms after the key (%s)", qlonglong(pending->sinceKey.elapsed()),
               pending->fetched ? "read by the target" : "not read");
        runDue(pending->serial);
    }
}
} // namespace

namespace SystemPaste {

std::optional<QDateTime> lastPasteAt()
{
    return g_lastPasteAt;
}

void setLastPasteAt(std::optional<QDateTime> when)
{
    g_lastPasteAt = std::move(when);
}

QDateTime now()
{
    return pasteClock().now();
}

void install(PasteKeystroke *keystroke)
{
    g_keystroke = keystroke;
}

void setClock(const Clock *c)
{
    g_clock = c;
}

void type(const QString &text, bool restorePreviousClipboard, const QString &source)
{
    if (text.isEmpty())
        return;
    const QDateTime now = pasteClock().now();
    QString p = text;
    if (!g_lastPasteAt) {
        Log::line(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: first paste of this chain"));
    } else {
        const double gap = g_lastPasteAt->msecsTo(now) / 1000.0;
        if (gap < 60) {
            if (!isWhiteSpaceOrPunctuation(text)) {
                p = QLatin1Char(' ') + text;
                Log::line(lcSystemPaste(),
                          QStringLiteral("Brenvoll SystemPaste: chained paste — prepending space (gap=%1s)").arg(gap));
            }
        } else {
            Log::line(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: first paste of this chain"));
        }
    }
    g_lastPasteAt = now;

    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    Snapshot snapshot = snapshotClipboard(clipboard);
    clipboard->setText(p);

    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [p, source] { ClipboardHistory::shared().record(p, source); },
        Qt::QueuedConnection);

    if (!g_keystroke)
        return;
    auto pending = std::make_shared<PendingRestore>();
    pending->serial = ++g_nextSerial;
    pending->pasted = p;
    pending->snapshot = std::move(snapshot);
    // Listen before the key goes out: the target may ask at once.
    QMetaObject::Connection fetchedConnection;
    const bool restore = restorePreviousClipboard && !pending->snapshot.isEmpty();
    if (restore) {
        fetchedConnection = QObject::connect(g_keystroke, &PasteKeystroke::clipboardFetched, g_keystroke, [pending] {
            pending->fetched = true;
            consider(pending, false);
        });
    }
    if (!g_keystroke->postPaste()) {
        QObject::disconnect(fetchedConnection);
        return;
    }
    if (!restore)
        return;
    pending->sinceKey.start();
    g_pending.push_back(pending);
    QTimer::singleShot(restoreMinimumMs, QCoreApplication::instance(), [pending] { consider(pending, false); });
    QTimer::singleShot(restoreFallbackMs, QCoreApplication::instance(), [pending, fetchedConnection] {
        QObject::disconnect(fetchedConnection);
        consider(pending, true);
    });
}

} // namespace SystemPaste
