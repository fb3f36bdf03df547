#include "dictation/SystemPaste.h"

#include "dictation/ClipboardHistory.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/FrontmostApplication.h"
#include "platform/Log.h"
#include "platform/PasteKeystroke.h"
#include "platform/SecretPrompts.h"
#include "platform/TerminalWindows.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

PARLUNE_LOGGING_CATEGORY(lcSystemPaste, "SystemPaste")

namespace {
using Snapshot = Clipboard::Contents;

std::optional<QDateTime> g_lastPasteAt;
// The window the last insert went to: a chain goes on only in it.
struct ChainTarget {
    qint64 pid = 0;
    QString identifier;
    quint64 window = 0; // 0 where the source does not tell windows apart
    friend bool operator==(const ChainTarget &, const ChainTarget &) = default;
};
std::optional<ChainTarget> g_chainTarget;
// The last insert went into a window; one into none (the pill, the clipboard alone) leaves no
// chain for the next paste to go on with.
bool g_chainInWindow = false;

std::optional<ChainTarget> frontmostTarget()
{
    const std::optional<FrontmostApplication::App> app = FrontmostApplication::shared().frontmost();
    if (!app)
        return std::nullopt;
    return ChainTarget{app->pid, app->bundleIdentifier, app->window};
}
QPointer<PasteKeystroke> g_keystroke;
const Clock *g_clock = nullptr;
std::function<void(const QString &, const QString &)> g_notice;
int g_noticeWaitMs = SystemPaste::noticeWaitMs;
int g_secretHoldMs = SystemPaste::secretHoldMs;

const Clock &pasteClock()
{
    return g_clock ? *g_clock : Clock::system();
}

bool isWhiteSpaceOrPunctuation(const QString &text)
{
    const char32_t first = text.toUcs4().value(0);
    return QChar::isSpace(first) || QChar::isPunct(first);
}

// One scheduled restore. X11 hands the clipboard over lazily, so the snapshot goes back only
// once the target has read the pasted text and then stayed quiet a while (a browser asks for one
// format after another, and its paste event reads them all), never before the minimum, and at the
// latest after the fallback (unless the target is still asking). Restores run in the order their
// pastes happened.
struct PendingRestore {
    quint64 serial = 0;
    QString pasted; // what the paste put on the clipboard
    Snapshot snapshot;
    bool secret = false;
    QElapsedTimer sinceKey;
    bool fetched = false;   // the target read the text
    QElapsedTimer sinceAsked; // since the target last asked anything of the clipboard
    // The target's pace: when it last asked (ms after the key), and the longest it took between
    // the key and an ask or between two asks.
    qint64 lastAskedMs = 0;
    qint64 longestGapMs = 0;
    // The target's last question was a read of the text. One that asks for the formats again after
    // reading is not done: a browser reads once for the page's paste event, asks what the clipboard
    // holds, and reads again to insert.
    bool lastAskRead = false;
    bool fallbackDue = false;
    bool limitReached = false;
    // Only the target's own read counts (the sender tells readers apart), and without it the
    // pasted text stays: the target may still ask for it. Secrets go back all the same.
    bool targetReadOnly = false;
    QList<QMetaObject::Connection> connections;
};

std::deque<std::shared_ptr<PendingRestore>> g_pending;
quint64 g_nextSerial = 0;

// Words that may be a password, left on the clipboard for the user to paste because they could
// not be typed: they go after a short while, and what the clipboard held before comes back.
struct HeldSecret {
    QString text;
    Snapshot snapshot;
};
std::vector<std::shared_ptr<HeldSecret>> g_held;

void holdSecret(const QString &text, Snapshot snapshot)
{
    auto held = std::make_shared<HeldSecret>(HeldSecret{text, std::move(snapshot)});
    g_held.push_back(held);
    QTimer::singleShot(g_secretHoldMs, QCoreApplication::instance(), [held] {
        std::erase(g_held, held);
        // Something copied since is the user's: it stays.
        if (Clipboard::shared().text() != held->text)
            return;
        Log::line(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: the held words left the clipboard; it holds what it held before"));
        Clipboard::shared().setContents(held->snapshot);
    });
}

// What the clipboard held before any words for a password field that are still on it.
Snapshot beforeSecrets(Snapshot snapshot)
{
    for (const auto &earlier : g_pending) {
        if (earlier->secret && Clipboard::textOf(snapshot) == earlier->pasted)
            snapshot = earlier->snapshot;
    }
    for (const auto &held : g_held) {
        if (Clipboard::textOf(snapshot) == held->text)
            snapshot = held->snapshot;
    }
    return snapshot;
}

QString heldFor()
{
    const int seconds = (g_secretHoldMs + 999) / 1000;
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

void tellNotReadSecret()
{
    Log::warning(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: the program in front did not read the pasted text"));
    if (g_notice)
        g_notice(QStringLiteral("Parlune could not confirm the paste"), SystemPaste::notReadSecretBody());
}

void disconnectAll(PendingRestore &pending)
{
    for (const QMetaObject::Connection &connection : std::as_const(pending.connections))
        QObject::disconnect(connection);
    pending.connections.clear();
}

void runDue(quint64 serial, bool keepPasted = false)
{
    // Something copied since our pastes (the user, or an answer left on the clipboard) is newer
    // than every snapshot: it stays, and the snapshots are dropped.
    const QString current = Clipboard::shared().text();
    const bool stillOurs = std::any_of(g_pending.begin(), g_pending.end(),
                                       [&](const auto &pending) { return pending->pasted == current; });
    if (!stillOurs)
        qCInfo(lcSystemPaste, "the clipboard changed after the paste: left as it is");
    // Restores up to and including `serial`, oldest first. A restore with a later paste still
    // pending puts nothing back: that paste's snapshot holds what it would, and its restore follows.
    while (!g_pending.empty() && g_pending.front()->serial <= serial) {
        const auto pending = g_pending.front();
        g_pending.pop_front();
        disconnectAll(*pending);
        if (stillOurs && g_pending.empty() && !keepPasted)
            Clipboard::shared().setContents(pending->snapshot);
    }
}

// How long the target stays quiet before the restore: a loaded machine slows all of a program's
// steps, so one that took long between its asks may take as long again before its next.
int quietMs(const PendingRestore &pending)
{
    return int(std::max<qint64>(SystemPaste::restoreQuietMs, 2 * pending.longestGapMs));
}

void consider(const std::shared_ptr<PendingRestore> &pending, bool fallback)
{
    if (g_pending.empty() || pending->serial < g_pending.front()->serial
        || std::none_of(g_pending.begin(), g_pending.end(), [&](const auto &queued) { return queued == pending; }))
        return; // already restored, or its keys have not gone yet
    pending->fallbackDue = pending->fallbackDue || fallback;
    // A target still asking is reading: the restore waits for its quiet, which considers again;
    // one that never stops asking (a program that polls the clipboard) waits no longer than the limit.
    if (pending->sinceAsked.isValid() && pending->sinceAsked.elapsed() < quietMs(*pending) && !pending->limitReached) {
        // A timer may fire a little early: the quiet is looked at again when it is due.
        QTimer::singleShot(int(quietMs(*pending) - pending->sinceAsked.elapsed()) + 1, Qt::PreciseTimer,
                           QCoreApplication::instance(), [pending] { consider(pending, false); });
        return;
    }
    if (pending->fallbackDue
        || (pending->fetched && pending->lastAskRead && pending->sinceKey.elapsed() >= SystemPaste::restoreMinimumMs)) {
        const bool unread = !pending->fetched && pending->targetReadOnly;
        // Words for a password field the target did not take wait for the user a short while.
        const bool holdSecretNow = unread && pending->secret && Clipboard::shared().text() == pending->pasted;
        const bool keep = unread && (!pending->secret || holdSecretNow);
        qCInfo(lcSystemPaste, "%s the clipboard %lld ms after the key (%s)", keep ? "not restoring" : "restoring",
               qlonglong(pending->sinceKey.elapsed()), pending->fetched ? "read by the target" : "not read");
        runDue(pending->serial, keep);
        if (holdSecretNow) {
            holdSecret(pending->pasted, pending->snapshot);
            tellNotReadSecret();
        }
    }
}

// The target asked something of the clipboard (`read`: it read the text): the restore waits
// until it has been quiet a while.
void heard(const std::shared_ptr<PendingRestore> &pending, bool read)
{
    if (read)
        pending->fetched = true;
    pending->lastAskRead = read;
    if (pending->sinceKey.isValid()) {
        const qint64 now = pending->sinceKey.elapsed();
        pending->longestGapMs = std::max(pending->longestGapMs, now - pending->lastAskedMs);
        pending->lastAskedMs = now;
    }
    pending->sinceAsked.start();
    QTimer::singleShot(quietMs(*pending) + 1, Qt::PreciseTimer, QCoreApplication::instance(), [pending] { consider(pending, false); });
}
} // namespace

namespace SystemPaste {

std::optional<QDateTime> lastPasteAt()
{
    return g_lastPasteAt;
}

void setLastPasteAt(std::optional<QDateTime> when)
{
    g_chainInWindow = when.has_value();
    g_lastPasteAt = std::move(when);
    g_chainTarget = frontmostTarget();
}

void insertedIntoNoWindow()
{
    g_lastPasteAt = now();
    g_chainTarget.reset();
    g_chainInWindow = false;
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

void setNotice(std::function<void(const QString &title, const QString &body)> notice)
{
    g_notice = std::move(notice);
}

void setNoticeWaitForTests(std::optional<int> ms)
{
    g_noticeWaitMs = ms.value_or(noticeWaitMs);
}

void setSecretHoldForTests(std::optional<int> ms)
{
    g_secretHoldMs = ms.value_or(secretHoldMs);
}

QString promptInFrontSecretBody()
{
    return QStringLiteral("Your words are on the clipboard for %1 because a password prompt is in front, and Parlune never "
                          "types into one. Press Ctrl+V where you want them; then your own clipboard comes back.")
        .arg(heldFor());
}

QString keyboardElsewhereSecretBody()
{
    return QStringLiteral("Your words are on the clipboard for %1 because another window (a dialog or a menu) holds the "
                          "keyboard, and what Parlune typed would go there. Press Ctrl+V where you want them; then your "
                          "own clipboard comes back.")
        .arg(heldFor());
}

QString notReadSecretBody()
{
    return QStringLiteral("The program in front did not take your words. They are on the clipboard for %1, kept out of "
                          "clipboard history: press Ctrl+V where you want them; then your own clipboard comes back.")
        .arg(heldFor());
}

void copy(const QString &text)
{
    // The same text set again would be a second copy to a clipboard manager's history.
    if (QClipboard *clipboard = QGuiApplication::clipboard(); clipboard && clipboard->ownsClipboard() && clipboard->text() == text)
        return;
    Clipboard::shared().setText(text);
}

namespace {
void setSelections(const QString &text, bool primaryToo)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(text);
    if (primaryToo)
        clipboard->setText(text, QClipboard::Selection);
}

// Whether the keys would paste `text`: we own what they paste, or whoever took it over holds the
// same text (a manager that keeps a copy of every clipboard).
bool holdsText(const PasteKeystroke &keys, const QString &text, bool primaryToo)
{
    if (keys.ownsClipboard(primaryToo))
        return true;
    QClipboard *clipboard = QGuiApplication::clipboard();
    return Clipboard::shared().text() == text && (!primaryToo || (clipboard && clipboard->text(QClipboard::Selection) == text));
}

// Whether `snapshot` is `text` alone, as when the caller copied it just before: putting it back
// would only take the clipboard again while the target may still be asking for it.
bool holdsOnly(const Snapshot &snapshot, const QString &text)
{
    for (const auto &[format, bytes] : snapshot) {
        Q_UNUSED(bytes);
        const bool textFormat = format.startsWith(QLatin1String("text/plain")) || format == QLatin1String("UTF8_STRING")
                                || format == QLatin1String("STRING") || format == QLatin1String("TEXT")
                                || format == QLatin1String("COMPOUND_TEXT");
        if (!textFormat)
            return false;
    }
    return Clipboard::textOf(snapshot) == text;
}

// What became of paste keys: sent, not sent (nothing could go), or held back because a password
// prompt of the desktop came in front.
enum class KeysOutcome { Sent, NotSent, Withheld };
using KeysFinish = std::function<void(KeysOutcome)>;

// Text meant for a password field or that may be a password: clipboard managers keep no copy.
Snapshot secretContents(const QString &text)
{
    return {{QStringLiteral("text/plain"), text.toUtf8()}, {QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")}};
}

// `secret`: the words may be a password, and wait only a short while.
void tellPromptInFront(bool secret)
{
    Log::line(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: a password prompt is in front -- nothing typed, the text waits on the clipboard"));
    if (g_notice)
        g_notice(SystemPaste::promptInFrontTitle, secret ? SystemPaste::promptInFrontSecretBody() : SystemPaste::promptInFrontBody);
}

// Another window holds the keyboard (a dialog's grab, or a menu's): keys sent now would be its,
// whichever program is in front.
bool keyboardElsewhere(PasteKeystroke &keys, bool secret)
{
    if (!keys.keyboardHeldElsewhere())
        return false;
    Log::line(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: another window holds the keyboard -- nothing typed, the text waits on the clipboard"));
    if (g_notice)
        g_notice(SystemPaste::keyboardElsewhereTitle, secret ? SystemPaste::keyboardElsewhereSecretBody() : SystemPaste::keyboardElsewhereBody);
    return true;
}

void tellNotRead()
{
    Log::warning(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: the program in front did not read the pasted text"));
    if (g_notice)
        g_notice(QStringLiteral("Parlune could not confirm the paste"),
                 QStringLiteral("The program in front did not take the text. It is on the clipboard and in Parlune's "
                                "clipboard history (dashboard, Clipboard tab): paste it from there."));
}

// Sends the keys once the program in front knows what the clipboard holds (it asked since the
// clipboard changed hands), or once waiting longer is no use; then watches whether it read it.
// `secret`: words for a password field, which say so themselves when they were not read.
void postWhenNoticed(PasteKeystroke &keys, PasteKeystroke::Keys chosen, bool secret, KeysFinish finish)
{
    struct Wait {
        bool done = false;
        QMetaObject::Connection asked;
        QMetaObject::Connection answered;
    };
    auto wait = std::make_shared<Wait>();
    auto go = [keys = QPointer(&keys), chosen, secret, finish, wait](bool noticed) {
        if (wait->done)
            return;
        wait->done = true;
        QObject::disconnect(wait->asked);
        QObject::disconnect(wait->answered);
        if (!keys) {
            finish(KeysOutcome::NotSent);
            return;
        }
        // A prompt may have come up while the keys waited.
        if (SecretPrompts::inFront()) {
            tellPromptInFront(secret);
            finish(KeysOutcome::Withheld);
            return;
        }
        if (keyboardElsewhere(*keys, secret)) {
            finish(KeysOutcome::Withheld);
            return;
        }
        if (!noticed)
            qCInfo(lcSystemPaste, "the program in front did not ask about the clipboard: pasting anyway");
        const bool sent = keys->postPaste(chosen);
        finish(sent ? KeysOutcome::Sent : KeysOutcome::NotSent);
        if (!sent || !keys->tellsReader() || secret)
            return;
        // Whether it read: the user hears when it did not, while we still held the text.
        struct Confirmation {
            bool read = false;
            QMetaObject::Connection fetched;
        };
        auto confirmation = std::make_shared<Confirmation>();
        confirmation->fetched = QObject::connect(keys, &PasteKeystroke::pasteFetched, keys, [confirmation] {
            confirmation->read = true;
            QObject::disconnect(confirmation->fetched);
        });
        QTimer::singleShot(confirmReadMs, keys, [keys, confirmation] {
            QObject::disconnect(confirmation->fetched);
            if (!confirmation->read && keys && keys->pasteRead() == false)
                tellNotRead();
        });
    };
    if (keys.focusKnowsClipboard()) {
        go(true);
        return;
    }
    const auto recheck = [keys = QPointer(&keys), go] {
        if (keys && keys->focusKnowsClipboard())
            go(true);
    };
    wait->asked = QObject::connect(&keys, &PasteKeystroke::clipboardAsked, &keys, recheck);
    wait->answered = QObject::connect(&keys, &PasteKeystroke::focusAnswered, &keys, recheck);
    // A program that answers a ping tells at once whether it watches the clipboard; one that
    // cannot be asked gets a short wait, and one that does not answer the whole wait.
    const bool asked = keys.probeFocus();
    QTimer::singleShot(asked ? g_noticeWaitMs : unaskableWaitMs, &keys, [go] { go(false); });
}
} // namespace

namespace {
int g_keysUnderWay = 0;
} // namespace

bool keysUnderWay()
{
    return g_keysUnderWay > 0;
}

namespace {
void sendKeys(PasteKeystroke &keys, const QString &text, bool spaceFirst, bool secret, KeysFinish sent)
{
    if (SecretPrompts::inFront()) {
        tellPromptInFront(secret);
        if (sent)
            sent(KeysOutcome::Withheld);
        return;
    }
    const auto app = FrontmostApplication::shared().frontmost();
    const PasteKeystroke::Keys chosen{keys.typableChord(TerminalWindows::pasteChord(app ? app->bundleIdentifier : QString())),
                                      spaceFirst};
    const bool primaryToo = TerminalWindows::pastesPrimary(chosen.chord);
    if (primaryToo)
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text, QClipboard::Selection);
    ++g_keysUnderWay;
    const auto finish = [sent](KeysOutcome outcome) {
        --g_keysUnderWay;
        if (sent)
            sent(outcome);
    };
    if (holdsText(keys, text, primaryToo)) {
        postWhenNoticed(keys, chosen, secret, finish);
        return;
    }
    qCInfo(lcSystemPaste, "another program took the clipboard before the paste: taking it back");
    keys.catchUpWithDisplayTime();
    QTimer::singleShot(ownershipRetryMs, &keys, [keys = QPointer(&keys), text, chosen, primaryToo, secret, finish] {
        if (!keys) {
            finish(KeysOutcome::NotSent);
            return;
        }
        setSelections(text, primaryToo);
        if (holdsText(*keys, text, primaryToo)) {
            postWhenNoticed(*keys, chosen, secret, finish);
            return;
        }
        Log::warning(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: another program keeps the clipboard; nothing pasted"));
        if (g_notice)
            g_notice(QStringLiteral("Parlune could not paste"),
                     secret ? QStringLiteral("Another program kept the clipboard, and words for a password field are kept "
                                             "nowhere: say them again.")
                            : QStringLiteral("Another program kept the clipboard. Your text is in Parlune's clipboard history "
                                             "(dashboard, Clipboard tab)."));
        finish(KeysOutcome::NotSent);
    });
}
} // namespace

void sendPasteKeys(PasteKeystroke &keys, const QString &text, bool spaceFirst, std::function<void(bool sent)> sent)
{
    sendKeys(keys, text, spaceFirst, false, [sent](KeysOutcome outcome) {
        if (sent)
            sent(outcome == KeysOutcome::Sent);
    });
}

void holdForPrompt(const QString &text)
{
    if (text.isEmpty())
        return;
    Snapshot snapshot = beforeSecrets(Clipboard::shared().contents());
    Clipboard::shared().setContents(secretContents(text));
    holdSecret(text, std::move(snapshot));
    tellPromptInFront(true);
}

namespace {
// A secret (words that may be for a password field) leaves nothing behind: no history entry, a
// hint that clipboard managers keep no copy, and the clipboard as it was before, an empty one
// included, also when the keys could not be sent; words that were not typed or not read wait on
// it a short while first. Only `chained` words take a place in the chain of inserts (and a space
// before them): a field known to take a password gets neither.
void paste(const QString &text, bool restorePreviousClipboard, const QString &source, bool secret, bool chained)
{
    if (text.isEmpty())
        return;
    const QDateTime now = pasteClock().now();
    const std::optional<ChainTarget> target = frontmostTarget();
    // The separator of a chained insert is typed where the keys can type it, not copied: the
    // clipboard and its history (ours and a clipboard manager's) get the text as it was given.
    bool spaceFirst = false;
    if (secret)
        Log::line(lcSystemPaste(), chained ? QStringLiteral("Brenvoll SystemPaste: pasting into a field that cannot be read, keeping nothing")
                                           : QStringLiteral("Brenvoll SystemPaste: pasting into a password field, keeping nothing"));
    if (!chained) {
        // Known to take a password: no space, and the chain is left as it was.
    } else if (!g_lastPasteAt || !g_chainInWindow || target != g_chainTarget) {
        // Words for another window are no continuation of the last ones (and in a shell a
        // leading space keeps the command out of its history).
        Log::line(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: first paste of this chain"));
    } else {
        const double gap = g_lastPasteAt->msecsTo(now) / 1000.0;
        if (gap < 60) {
            if (!isWhiteSpaceOrPunctuation(text)) {
                spaceFirst = true;
                Log::line(lcSystemPaste(),
                          QStringLiteral("Brenvoll SystemPaste: chained paste — prepending space (gap=%1s)").arg(gap));
            }
        } else {
            Log::line(lcSystemPaste(), QStringLiteral("Brenvoll SystemPaste: first paste of this chain"));
        }
    }
    if (chained) {
        g_lastPasteAt = now;
        g_chainTarget = target;
        g_chainInWindow = true;
    }
    // Keys whose release waits for the desktop's answer would hold a typed space down: it goes
    // with the words.
    const QString pasted = spaceFirst && g_keystroke && !g_keystroke->typesSpace() ? QStringLiteral(" ") + text : text;
    if (pasted != text)
        spaceFirst = false;

    // A paste while a secret is still up takes what was there before the secret.
    Snapshot snapshot = beforeSecrets(Clipboard::shared().contents());
    if (secret) {
        Clipboard::shared().setContents(secretContents(pasted));
    } else {
        copy(pasted);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [text, source] { ClipboardHistory::shared().record(text, source); },
            Qt::QueuedConnection);
    }

    if (!g_keystroke) {
        if (secret)
            Clipboard::shared().setContents(snapshot);
        return;
    }
    auto pending = std::make_shared<PendingRestore>();
    pending->serial = ++g_nextSerial;
    pending->pasted = pasted;
    pending->snapshot = std::move(snapshot);
    pending->secret = secret;
    // Listen before the key goes out: the target may ask at once.
    // The word comes from the key's window system (X11) or from the clipboard itself (Wayland).
    const bool restore =
        secret || (restorePreviousClipboard && !pending->snapshot.isEmpty() && !holdsOnly(pending->snapshot, pasted));
    if (restore) {
        const auto onRead = [pending] { heard(pending, true); };
        const auto onAsked = [pending] { heard(pending, false); };
        pending->targetReadOnly = g_keystroke->tellsReader();
        if (pending->targetReadOnly)
            pending->connections << QObject::connect(g_keystroke, &PasteKeystroke::pasteFetched, g_keystroke, onRead)
                                 << QObject::connect(g_keystroke, &PasteKeystroke::pasteAsked, g_keystroke, onAsked);
        else
            pending->connections << QObject::connect(g_keystroke, &PasteKeystroke::clipboardFetched, g_keystroke, onRead)
                                 << QObject::connect(&Clipboard::shared(), &Clipboard::fetched, g_keystroke, onRead)
                                 << QObject::connect(g_keystroke, &PasteKeystroke::clipboardAsked, g_keystroke, onAsked);
    }
    sendKeys(*g_keystroke, pasted, spaceFirst, secret, [pending, restore, secret](KeysOutcome outcome) {
        if (outcome != KeysOutcome::Sent || !restore) {
            disconnectAll(*pending);
            if (secret && Clipboard::shared().text() == pending->pasted) {
                // Words held back (a prompt or another window in front) wait for the user to paste
                // them, a short while.
                if (outcome == KeysOutcome::Withheld)
                    holdSecret(pending->pasted, pending->snapshot);
                else if (outcome == KeysOutcome::NotSent)
                    Clipboard::shared().setContents(pending->snapshot);
            }
            return;
        }
        pending->sinceKey.start();
        g_pending.push_back(pending);
        QTimer::singleShot(restoreMinimumMs, QCoreApplication::instance(), [pending] { consider(pending, false); });
        QTimer::singleShot(pending->targetReadOnly ? confirmReadMs : restoreFallbackMs, QCoreApplication::instance(),
                           [pending] { consider(pending, true); });
        QTimer::singleShot(restoreLimitMs, QCoreApplication::instance(), [pending] {
            pending->limitReached = true;
            consider(pending, true);
        });
    });
}
} // namespace

void type(const QString &text, bool restorePreviousClipboard, const QString &source)
{
    paste(text, restorePreviousClipboard, source, false, true);
}

void typeSecret(const QString &text, SecretField field)
{
    paste(text, true, QString(), true, field == SecretField::Unread);
}

} // namespace SystemPaste
