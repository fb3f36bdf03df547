#include "platform/linux/DBusUserNotificationCenter.h"

#include "platform/Log.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMetaType>
#include <QPointer>

PARLUNE_LOGGING_CATEGORY(lcUserNotifications, "UserNotifications")

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action key servers use for a typed reply (the "inline-reply" capability).
const QString kInlineReplyKey = QStringLiteral("inline-reply");
const QString kDefaultKey = QStringLiteral("default");

QString closedMessage()
{
    return QStringLiteral("the notification center closed before the desktop answered");
}

QString escapeMarkup(const QString &text)
{
    return text.toHtmlEscaped();
}
} // namespace

DBusUserNotificationCenter::DBusUserNotificationCenter(QDBusConnection bus, QObject *parent)
    : UserNotificationCenter(parent)
    , m_bus(std::move(bus))
{
    // Listen to every sender and check the sender ourselves against the owner of each notification.
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationReplied"), this,
                  SLOT(onNotificationReplied(uint, QString, QDBusMessage)));
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

void DBusUserNotificationCenter::setCategories(const QList<Category> &categories)
{
    m_categories.clear();
    for (const Category &category : categories)
        m_categories.insert(category.identifier, category);
}

QCoro::Task<QStringList> DBusUserNotificationCenter::capabilities()
{
    // A copy: QCoro moves from a non-const lvalue given to co_return.
    if (m_capabilities)
        co_return QStringList(*m_capabilities);
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    const QPointer<DBusUserNotificationCenter> self(this);
    const QDBusMessage reply = co_await m_bus.asyncCall(call);
    // The answer can come after we are gone (the app quitting while a banner is posted).
    if (!self)
        throw Error{closedMessage()};
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw Error{reply.errorMessage()};
    m_capabilities = qdbus_cast<QStringList>(reply.arguments().value(0));
    co_return QStringList(*m_capabilities);
}

QCoro::Task<bool> DBusUserNotificationCenter::requestAuthorization()
{
    // The desktop asks the user nothing: a service that answers may show our banners.
    co_await capabilities();
    co_return true;
}

QCoro::Task<void> DBusUserNotificationCenter::add(Request request)
{
    const quint64 serial = ++m_adds;
    const QPointer<DBusUserNotificationCenter> self(this);
    QStringList caps;
    try {
        caps = co_await capabilities();
    } catch (const Error &) {
        caps = {}; // the Notify call below reports the failure
    }
    if (!self)
        throw Error{closedMessage()};
    const bool canReply = caps.contains(kInlineReplyKey);

    QStringList actions{kDefaultKey, QStringLiteral("Open")};
    // Every banner comes with its sound, also while Parlune itself is in front, unless the
    // notice is meant to be quiet.
    QVariantMap hints;
    if (request.playsSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    if (const auto category = m_categories.constFind(request.categoryIdentifier); category != m_categories.cend()) {
        for (const Action &action : category->actions) {
            if (action.textInput && canReply) {
                actions << kInlineReplyKey << action.title;
                if (!action.textInputPlaceholder.isEmpty())
                    hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), action.textInputPlaceholder);
                if (!action.textInputButtonTitle.isEmpty())
                    hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), action.textInputButtonTitle);
            } else {
                actions << action.identifier << action.title;
            }
        }
    }
    const bool markup = caps.contains(QStringLiteral("body-markup"));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Parlune") << uint(0) << QString() << request.title
         << (markup ? escapeMarkup(request.body) : request.body) << actions << hints << int(-1);
    const QDBusMessage reply = co_await m_bus.asyncCall(call);
    if (!self)
        throw Error{closedMessage()};
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw Error{reply.errorMessage()};
    const uint id = reply.arguments().constFirst().toUInt();
    if (m_withdrawnUpTo.value(request.identifier) >= serial) {
        // Taken back while the desktop was still showing it.
        m_withdrawn.insert(id);
        QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        close << id;
        m_bus.asyncCall(close);
        co_return;
    }
    m_posted.insert(id, Posted{reply.service(), std::move(request)});
}

void DBusUserNotificationCenter::withdraw(const QString &identifier)
{
    m_withdrawnUpTo.insert(identifier, m_adds);
    for (auto it = m_posted.begin(); it != m_posted.end();) {
        if (it->request.identifier != identifier) {
            ++it;
            continue;
        }
        QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        close << it.key();
        m_bus.asyncCall(close);
        m_withdrawn.insert(it.key());
        it = m_posted.erase(it);
    }
}

const DBusUserNotificationCenter::Posted *DBusUserNotificationCenter::postedFrom(uint id, const QDBusMessage &message) const
{
    const auto it = m_posted.constFind(id);
    if (it == m_posted.cend() || it->owner.isEmpty() || it->owner != message.service())
        return nullptr;
    return &*it;
}

bool DBusUserNotificationCenter::wasWithdrawn(uint id) const
{
    if (!m_withdrawn.contains(id))
        return false;
    Log::line(lcUserNotifications(),
              QStringLiteral("Brenvoll UserNotifications: an answer to notification %1, which was taken back, is ignored").arg(id));
    return true;
}

void DBusUserNotificationCenter::onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message)
{
    if (wasWithdrawn(id))
        return;
    const Posted *posted = postedFrom(id, message);
    if (!posted || actionKey == kInlineReplyKey)
        return;
    const QString action = actionKey == kDefaultKey ? defaultActionIdentifier : actionKey;
    Q_EMIT responseReceived(Response{posted->request.identifier, action, QString(), posted->request.userInfo});
}

void DBusUserNotificationCenter::onNotificationReplied(uint id, const QString &text, const QDBusMessage &message)
{
    if (wasWithdrawn(id))
        return;
    const Posted *posted = postedFrom(id, message);
    if (!posted)
        return;
    QString action;
    if (const auto category = m_categories.constFind(posted->request.categoryIdentifier); category != m_categories.cend()) {
        for (const Action &candidate : category->actions) {
            if (candidate.textInput) {
                action = candidate.identifier;
                break;
            }
        }
    }
    if (action.isEmpty())
        return;
    Q_EMIT responseReceived(Response{posted->request.identifier, action, text, posted->request.userInfo, true});
}

void DBusUserNotificationCenter::onNotificationClosed(uint id, uint, const QDBusMessage &message)
{
    if (postedFrom(id, message))
        m_posted.remove(id);
}
