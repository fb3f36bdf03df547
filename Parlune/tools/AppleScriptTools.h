#pragma once

#include "platform/CancellationToken.h"

#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

class UrlOpener;

// The six tools that act on other applications through AppleScript: mail, message and note
// drafts, notes, unread mail and the front browser tab. Nothing is ever sent: the
// drafts stay on screen for the user. Without osascript the mail draft goes to the user's mail
// client as a mailto: link; the others say what they need.
class AppleScriptTools
{
public:
    // The applications a script may be pointed at; nothing else reaches a script unescaped.
    enum class Target { Mail, Messages, Notes, Reminders, Safari, GoogleChrome };
    static QString toString(Target target);

    struct Services {
        UrlOpener *urlOpener = nullptr; // null: UrlOpener::shared()
        std::chrono::milliseconds timeLimit{60'000};
    };

    AppleScriptTools();
    explicit AppleScriptTools(Services services);

    QCoro::Task<QString> composeMail(nlohmann::json input, CancellationToken cancel);
    QCoro::Task<QString> composeMessage(nlohmann::json input, CancellationToken cancel);
    QCoro::Task<QString> composeNote(nlohmann::json input, CancellationToken cancel);
    QCoro::Task<QString> createNote(nlohmann::json input, CancellationToken cancel);
    QCoro::Task<QString> readUnreadMail(nlohmann::json input, CancellationToken cancel);
    QCoro::Task<QString> readCurrentTab(nlohmann::json input, CancellationToken cancel);

    // Absent when the target may be scripted; otherwise what the user should do about it.
    QCoro::Task<std::optional<QString>> checkAutomationAccess(Target target, CancellationToken cancel);

    // Value inside a double-quoted AppleScript literal: backslashes, quotes and line feeds escaped.
    static QString fullEscaped(QString text);
    // Backslashes and quotes only; line feeds stay real line breaks.
    static QString quoteEscaped(QString text);
    static QString htmlEscaped(QString text);

    // The mail draft the user's mail client opens.
    static QUrl mailtoUrl(const QString &to, const QString &subject, const QString &body);

private:
    QCoro::Task<QString> runInProcess(QString script, CancellationToken cancel) const;
    UrlOpener &urlOpener() const;

    Services m_services;
};
