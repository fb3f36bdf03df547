#include "tools/AppleScriptTools.h"

#include "platform/MailtoLink.h"
#include "platform/UrlOpener.h"
#include "tools/AppleScriptRunner.h"
#include "tools/ToolInput.h"

#include <QUrl>

#include <algorithm>

using json = nlohmann::json;

namespace {
// A title argument: trimmed, and empty when missing.
QString trimmedTitle(const json &input)
{
    return ToolInput::string(input, "title").value_or(QString()).trimmed();
}

// A recipient is typed into whatever field has the focus: a line break or other control character
// would press Return (or worse) in the middle of it.
QString withoutControlCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            continue;
        kept.append(c);
    }
    return kept;
}

QString mailScript(const QString &to, const QString &subject, const QString &body)
{
    using E = AppleScriptTools;
    return QStringLiteral("tell application \"Mail\"\n    set newMsg to make new outgoing message with properties {subject:\"")
        + E::fullEscaped(subject) + QStringLiteral("\", content:\"") + E::fullEscaped(body)
        + QStringLiteral("\", visible:true}\n    tell newMsg to make new to recipient with properties {address:\"")
        + E::fullEscaped(to) + QStringLiteral("\"}\n    activate\nend tell");
}

// Every keystroke goes to whichever window is in front, so each one waits until Messages is that
// window; the clipboard the user had is put back once the body is pasted.
QString messageScript(const QString &recipient, const QString &body)
{
    const QString frontCheck = QStringLiteral(
        "        tell application \"System Events\"\n"
        "            if name of first process whose frontmost is true is not \"Messages\" then error \"Messages is not frontmost\"\n");
    const QString r = AppleScriptTools::fullEscaped(recipient);
    return QStringLiteral("tell application \"Messages\"\n"
                          "    activate\n"
                          "    set theService to first service whose service type = iMessage\n"
                          "    set savedClipboard to missing value\n"
                          "    try\n"
                          "        set theReroz to reroz \"")
        + r
        + QStringLiteral("\" of theService\n"
                         "        try\n"
                         "            set savedClipboard to the clipboard\n"
                         "        end try\n"
                         "        set the clipboard to \"")
        + AppleScriptTools::fullEscaped(body) + QStringLiteral("\"\n") + frontCheck
        + QStringLiteral("            keystroke \"n\" using command down\n"
                         "        end tell\n"
                         "        delay 0.3\n")
        + frontCheck + QStringLiteral("            keystroke \"") + r
        + QStringLiteral("\"\n"
                         "        end tell\n"
                         "        delay 0.3\n")
        + frontCheck
        + QStringLiteral("            keystroke return\n"
                         "        end tell\n"
                         "        delay 0.3\n")
        + frontCheck
        + QStringLiteral("            keystroke \"v\" using command down\n"
                         "        end tell\n"
                         "        delay 0.3\n"
                         "        if savedClipboard is not missing value then set the clipboard to savedClipboard\n"
                         "    on error errMsg\n"
                         "        if savedClipboard is not missing value then set the clipboard to savedClipboard\n"
                         "        return \"error: \" & errMsg\n"
                         "    end try\n"
                         "end tell");
}

QString noteScript(const QString &title, const QString &body)
{
    using E = AppleScriptTools;
    const QString html = QStringLiteral("<h1>") + E::htmlEscaped(title) + QStringLiteral("</h1>") + E::htmlEscaped(body);
    return QStringLiteral("tell application \"Notes\"\n    activate\n    set newNote to make new note with properties {body:\"")
        + E::fullEscaped(html) + QStringLiteral("\"}\n    show newNote\nend tell");
}

QString unreadMailScript(bool unreadOnly, qint64 limit)
{
    const QString candidates = unreadOnly ? QStringLiteral("(messages of inbox whose read status is false)")
                                          : QStringLiteral("(messages of inbox)");
    return QStringLiteral("tell application \"Mail\"\n    set out to \"\"\n    try\n        set candidates to ") + candidates
        + QStringLiteral("\n        set total to count of candidates\n        if total is 0 then return \"(no messages)\"\n        set takeN to ")
        + QString::number(limit)
        + QStringLiteral(R"(
        if takeN > total then set takeN to total
        repeat with i from total to (total - takeN + 1) by -1
            set m to item i of candidates
            try
                set s to sender of m
                set sb to subject of m
                set dt to date received of m
                set ct to content of m as string
                if (length of ct) > 220 then set ct to (text 1 thru 220 of ct) & "…"
                set out to out & "—\n" & "from: " & s & "\n" & "subject: " & sb & "\n" & "date: " & (dt as string) & "\n" & "snippet: " & ct & "\n"
            end try
        end repeat
    on error errMsg
        return "error: " & errMsg
    end try
    return out
end tell)");
}

QString addressScript(AppleScriptTools::Target browser)
{
    if (browser == AppleScriptTools::Target::Safari)
        return QStringLiteral("tell application \"Safari\"\n    if (count of windows) is 0 then return \"\"\n    return URL of current tab of front window\nend tell");
    return QStringLiteral("tell application \"Google Chrome\"\n    if (count of windows) is 0 then return \"\"\n    return URL of active tab of front window\nend tell");
}

QString pageTextScript(AppleScriptTools::Target browser)
{
    if (browser == AppleScriptTools::Target::Safari)
        return QStringLiteral("tell application \"Safari\"\n    if (count of windows) is 0 then return \"\"\n    return text of front document\nend tell");
    return QStringLiteral("tell application \"Google Chrome\"\n    if (count of windows) is 0 then return \"\"\n    return execute front window's active tab javascript \"document.body.innerText\"\nend tell");
}

// Line breaks in a mailto: body are CRLF.
QString crlf(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}
} // namespace

QString AppleScriptTools::toString(Target target)
{
    switch (target) {
    case Target::Mail:
        return QStringLiteral("Mail");
    case Target::Messages:
        return QStringLiteral("Messages");
    case Target::Notes:
        return QStringLiteral("Notes");
    case Target::Reminders:
        return QStringLiteral("Reminders");
    case Target::Safari:
        return QStringLiteral("Safari");
    case Target::GoogleChrome:
        return QStringLiteral("Google Chrome");
    }
    return {};
}

AppleScriptTools::AppleScriptTools()
    : AppleScriptTools(Services{})
{
}

AppleScriptTools::AppleScriptTools(Services services)
    : m_services(services)
{
}

QString AppleScriptTools::fullEscaped(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text;
}

QString AppleScriptTools::quoteEscaped(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return text;
}

QString AppleScriptTools::htmlEscaped(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return text;
}

QUrl AppleScriptTools::mailtoUrl(const QString &to, const QString &subject, const QString &body)
{
    return MailtoLink::build(to, subject, crlf(body));
}

UrlOpener &AppleScriptTools::urlOpener() const
{
    return m_services.urlOpener ? *m_services.urlOpener : UrlOpener::shared();
}

QCoro::Task<QString> AppleScriptTools::runInProcess(QString script, CancellationToken cancel) const
{
    co_return co_await AppleScriptRunner::runInProcess(std::move(script), {m_services.timeLimit, std::move(cancel)});
}

QCoro::Task<std::optional<QString>> AppleScriptTools::checkAutomationAccess(Target target, CancellationToken cancel)
{
    // Advice about Automation settings would send the user to a page this system does not have.
    if (!AppleScriptRunner::available())
        co_return QStringLiteral("error: ") + AppleScriptRunner::missingText();
    const QString name = toString(target);
    const QString result = co_await runInProcess(QStringLiteral("tell application \"") + name + QStringLiteral("\" to get name"),
                                                 std::move(cancel));
    if (!result.startsWith(QStringLiteral("error:")))
        co_return std::nullopt;
    QString detail = result;
    detail.remove(QStringLiteral("error:"));
    qsizetype first = 0;
    while (first < detail.size() && (detail[first] == QLatin1Char(' ') || detail[first] == QLatin1Char('\t')))
        ++first;
    qsizetype last = detail.size();
    while (last > first && (detail[last - 1] == QLatin1Char(' ') || detail[last - 1] == QLatin1Char('\t')))
        --last;
    detail = detail.mid(first, last - first);
    co_return QStringLiteral("I can't control ") + name
        + QStringLiteral(" yet \u2014 Parlune needs Automation access. Open System Settings \u2192 Privacy & Security \u2192 Automation, find Parlune, and turn ON the toggle for ")
        + name + QStringLiteral(".\n\n(Underlying error: ") + detail + QStringLiteral(")");
}

QCoro::Task<QString> AppleScriptTools::composeMail(json input, CancellationToken cancel)
{
    const auto to = ToolInput::string(input, "to");
    const auto subject = ToolInput::string(input, "subject");
    const auto body = ToolInput::string(input, "body");
    if (!to || !subject || !body)
        co_return QStringLiteral("missing to/subject/body");
    if (!AppleScriptRunner::available()) {
        // The user's mail client opens the draft; nothing is sent.
        if (!urlOpener().openUrl(mailtoUrl(*to, *subject, *body)))
            co_return QStringLiteral("error: couldn't open a mail draft: no mail app opened the mailto: link");
        co_return QStringLiteral("Drafted in your mail app \u2014 ") + *to + QStringLiteral(" / ") + *subject;
    }
    if (auto advice = co_await checkAutomationAccess(Target::Mail, cancel))
        co_return *advice;
    const QString result = co_await runInProcess(mailScript(*to, *subject, *body), cancel);
    if (result.startsWith(QStringLiteral("error:")))
        co_return result;
    co_return QStringLiteral("Drafted in Mail.app \u2014 ") + *to + QStringLiteral(" / ") + *subject;
}

QCoro::Task<QString> AppleScriptTools::composeMessage(json input, CancellationToken cancel)
{
    const auto recipientGiven = ToolInput::string(input, "recipient");
    const auto body = ToolInput::string(input, "body");
    const QString recipient = withoutControlCharacters(recipientGiven.value_or(QString()));
    if (!recipientGiven || !body || (recipient.isEmpty() && !recipientGiven->isEmpty()))
        co_return QStringLiteral("missing recipient/body");
    if (auto advice = co_await checkAutomationAccess(Target::Messages, cancel))
        co_return *advice;
    const QString result = co_await runInProcess(messageScript(recipient, *body), cancel);
    if (result.startsWith(QStringLiteral("error:")))
        co_return result;
    co_return QStringLiteral("Drafted in Messages.app for ") + recipient
        + QStringLiteral(" \u2014 body in compose window, you click Send.");
}

QCoro::Task<QString> AppleScriptTools::composeNote(json input, CancellationToken cancel)
{
    const auto title = ToolInput::string(input, "title");
    const auto body = ToolInput::string(input, "body");
    if (!title || !body)
        co_return QStringLiteral("missing title/body");
    if (auto advice = co_await checkAutomationAccess(Target::Notes, cancel))
        co_return *advice;
    const QString result = co_await runInProcess(noteScript(*title, *body), cancel);
    if (result.startsWith(QStringLiteral("error:")))
        co_return result;
    co_return QStringLiteral("Created in Apple Notes \u2014 ") + *title + QStringLiteral(". Note is now open for your review.");
}

QCoro::Task<QString> AppleScriptTools::createNote(json input, CancellationToken cancel)
{
    const QString title = trimmedTitle(input);
    if (title.isEmpty())
        co_return QStringLiteral("missing 'title'");
    const QString body = ToolInput::string(input, "body").value_or(QString());
    const auto folder = ToolInput::string(input, "folder_name");
    const QString text = quoteEscaped(body.isEmpty() ? title : title + QStringLiteral("\n\n") + body);

    QString script;
    if (folder) {
        script = QStringLiteral("tell application \"Notes\"\n  tell account 1\n    tell folder \"") + quoteEscaped(*folder)
            + QStringLiteral("\"\n      make new note with properties {body:\"") + text
            + QStringLiteral("\"}\n    end tell\n  end tell\nend tell");
    } else {
        script = QStringLiteral("tell application \"Notes\"\n  tell account 1 to make new note with properties {body:\"") + text
            + QStringLiteral("\"}\nend tell");
    }
    const auto result = co_await AppleScriptRunner::run(script, {m_services.timeLimit, std::move(cancel)});
    if (result.exitCode != 0)
        co_return QStringLiteral("Notes.app refused: ") + result.standardError.left(400);
    co_return QStringLiteral("created note '") + title + QStringLiteral("'");
}

QCoro::Task<QString> AppleScriptTools::readUnreadMail(json input, CancellationToken cancel)
{
    if (auto advice = co_await checkAutomationAccess(Target::Mail, cancel))
        co_return *advice;
    const qint64 limit = std::min<qint64>(ToolInput::integer(input, "limit").value_or(10), 30);
    const bool unreadOnly = ToolInput::boolean(input, "unread_only").value_or(true);
    const QString result = co_await runInProcess(unreadMailScript(unreadOnly, limit), cancel);
    if (result.isEmpty())
        co_return QStringLiteral("(no messages)");
    if (result.startsWith(QStringLiteral("error:")))
        co_return result;
    co_return QStringLiteral("Unread / recent mail (limit ") + QString::number(limit) + QStringLiteral("):\n") + result;
}

QCoro::Task<QString> AppleScriptTools::readCurrentTab(json input, CancellationToken cancel)
{
    const QString browser = ToolInput::string(input, "browser").value_or(QString()).toLower();
    std::vector<Target> access;
    std::vector<Target> reading;
    if (browser == QStringLiteral("safari")) {
        access = {Target::Safari};
        reading = {Target::Safari, Target::GoogleChrome};
    } else if (browser == QStringLiteral("chrome")) {
        access = {Target::GoogleChrome};
        reading = {Target::GoogleChrome, Target::Safari};
    } else {
        access = {Target::Safari, Target::GoogleChrome};
        reading = {Target::Safari, Target::GoogleChrome};
    }

    bool allowed = false;
    for (const Target target : access) {
        if (!co_await checkAutomationAccess(target, cancel)) {
            allowed = true;
            break;
        }
    }
    if (!allowed) {
        if (auto advice = co_await checkAutomationAccess(access.front(), cancel))
            co_return *advice;
        co_return QStringLiteral("couldn't access browser");
    }

    for (const Target target : reading) {
        const QString address = co_await runInProcess(addressScript(target), cancel);
        if (address.isEmpty() || address.startsWith(QStringLiteral("error:")))
            continue;
        QString text = co_await runInProcess(pageTextScript(target), cancel);
        if (text.startsWith(QStringLiteral("error:")))
            text = QStringLiteral("(couldn't read body)");
        if (text.size() > 8000)
            text = text.left(8000) + QStringLiteral("\n\u2026[truncated]");
        co_return QStringLiteral("Browser: ") + toString(target) + QStringLiteral("\nURL: ") + address
            + QStringLiteral("\n\nPage text:\n") + text;
    }
    co_return QStringLiteral("No supported browser is open. Open Safari or Chrome and try again.");
}
