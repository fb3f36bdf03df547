/*
 * Carries out what a chat bubble asks for. A link is checked before it reaches the URL opener; a
 * task report is requested in DashboardNav first, then the notch is opened through the installed
 * opener or, without one, through the notch controller.
 */
#include "pill-ui/ChatActions.h"

#include "dashboard/DashboardNav.h"
#include "pill-ui/NotchWindowController.h"
#include "pill/BubbleMarkup.h"
#include "platform/Log.h"
#include "platform/MailtoLink.h"
#include "platform/UrlOpener.h"

#include <QUrl>
#include <QUuid>

namespace {
PARLUNE_LOGGING_CATEGORY(lcChatActions, "ChatActions")

std::function<void()> &notchOpener()
{
    static std::function<void()> opener;
    return opener;
}
} // namespace

ChatActions::ChatActions(QObject *parent)
    : QObject(parent)
{
}

void ChatActions::setNotchOpener(std::function<void()> opener)
{
    notchOpener() = std::move(opener);
}

bool ChatActions::openLink(const QString &link)
{
    // Strict parsing turns a malformed link into an invalid URL instead of letting Qt repair it.
    const QUrl url(link, QUrl::StrictMode);
    if (!BubbleMarkup::isOpenable(url)) {
        Log::warning(lcChatActions(), QStringLiteral("Brenvoll ChatActions: refused to open a link that is not http, https or mailto"));
        return false;
    }
    // A mail link goes on with its address, subject, body and cc only, whoever wrote it.
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return UrlOpener::shared().openUrl(MailtoLink::rebuilt(url));
    return UrlOpener::shared().openUrl(url);
}

void ChatActions::openTaskReport(const QString &taskId)
{
    const QUuid id = QUuid::fromString(taskId);
    // Text that is not a UUID parses to a null id; returning here leaves the dashboard's request
    // and the notch untouched.
    if (id.isNull())
        return;
    DashboardNav::shared().setRequestedTaskId(id);
    DashboardNav::shared().setRequestedTab(DashboardTab::Tasks);
    if (notchOpener())
        notchOpener()();
    else
        NotchWindowController::shared().setState(NotchState::Open);
}
