#include "support/EventLoop.h"
#include "support/FakeProgramDir.h"
#include "support/FakeUrlOpener.h"
#include "support/QStringPrinter.h"
#include "tools/AppleScriptTools.h"
#include "tools/LocalTools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {
// A stand-in osascript: records every argument vector and answers as $FAKE_OSA_MODE says. The
// pre-check ("… to get name") passes unless $FAKE_OSA_PRECHECK is "fail".
const QByteArray fakeOsascript = R"SH(
printf '%s\036' "$@" >> "$FAKE_OSA_LOG"; printf '\035' >> "$FAKE_OSA_LOG"
for a; do last=$a; done
case "$last" in *" to get name")
  if [ "$FAKE_OSA_PRECHECK" = fail ]; then echo "execution error: error: Not authorized to send Apple events. (-1743)" >&2; exit 1; fi
  echo name; exit 0;;
esac
case "$FAKE_OSA_MODE" in
  result) printf '%s\n' "$FAKE_OSA_RESULT";;
  fail) echo "execution error: Can't get list \"Errands\". (-1728)" >&2; exit 1;;
  hang) echo $$ > "$FAKE_OSA_LOG.pid"; exec sleep 60;;
esac
)SH";

// Every field holds a quote, a backslash, a line feed, a carriage return and guillemets.
const QString awkward = QStringLiteral("q\"b\\l\nc\r\u00ab\u00bb");
const QString fullEscaped = QStringLiteral("q\\\"b\\\\l\\nc\r\u00ab\u00bb");
const QString quoteEscaped = QStringLiteral("q\\\"b\\\\l\nc\r\u00ab\u00bb");
const std::string field = awkward.toStdString();

class AppleScriptToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("FAKE_OSA_LOG", bin.file(QStringLiteral("calls")).toLocal8Bit());
        qputenv("FAKE_OSA_MODE", "");
        qputenv("FAKE_OSA_PRECHECK", "");
    }

    void installOsascript() { bin.add(QStringLiteral("osascript"), fakeOsascript); }

    QString dispatch(const char *name, json input)
    {
        return EventLoop::await(tools.dispatch(QString::fromUtf8(name), std::move(input), ToolContext{}), 20000);
    }

    // The argument vectors osascript was started with, in order.
    QList<QStringList> calls() const
    {
        return bin.calls(QStringLiteral("calls"));
    }

    FakeProgramDir bin;
    PathOverride path{bin.path(), true};
    FakeUrlOpener opener;
    LocalTools tools{LocalTools::Services{.urlOpener = &opener, .scriptTimeLimit = 500ms}};
};

QStringList inProcess(const QString &script)
{
    return {QStringLiteral("-e"), script};
}

QStringList precheck(const char *application)
{
    return inProcess(QStringLiteral("tell application \"") + QString::fromUtf8(application) + QStringLiteral("\" to get name"));
}
} // namespace

TEST_F(AppleScriptToolsTest, ScriptsAreBuiltWithEveryFieldEscaped)
{
    installOsascript();
    // Every script answers "": no browser window, so both address scripts run.
    qputenv("FAKE_OSA_MODE", "result");
    qputenv("FAKE_OSA_RESULT", "");
    const QString messageRecipient = QStringLiteral("q\\\"b\\\\lc\u00ab\u00bb");
    const QString frontCheck = QStringLiteral(
        "        tell application \"System Events\"\n"
        "            if name of first process whose frontmost is true is not \"Messages\" then error \"Messages is not frontmost\"\n");
    struct Case {
        const char *tool;
        json input;
        QList<QStringList> expected;
    };
    const Case cases[] = {
        {"compose_mail_draft",
         {{"to", field}, {"subject", field}, {"body", field}},
         {precheck("Mail"),
          inProcess(QStringLiteral("tell application \"Mail\"\n    set newMsg to make new outgoing message with properties {subject:\"")
                    + fullEscaped + QStringLiteral("\", content:\"") + fullEscaped
                    + QStringLiteral("\", visible:true}\n    tell newMsg to make new to recipient with properties {address:\"")
                    + fullEscaped + QStringLiteral("\"}\n    activate\nend tell"))}},
        {"compose_message",
         {{"recipient", field}, {"body", field}},
         {precheck("Messages"),
          inProcess(QStringLiteral("tell application \"Messages\"\n    activate\n    set theService to first service whose service type = iMessage\n"
                                   "    set savedClipboard to missing value\n    try\n        set theReroz to reroz \"")
                    + messageRecipient
                    + QStringLiteral("\" of theService\n        try\n            set savedClipboard to the clipboard\n        end try\n"
                                     "        set the clipboard to \"")
                    + fullEscaped + QStringLiteral("\"\n") + frontCheck
                    + QStringLiteral("            keystroke \"n\" using command down\n        end tell\n        delay 0.3\n") + frontCheck
                    + QStringLiteral("            keystroke \"") + messageRecipient
                    + QStringLiteral("\"\n        end tell\n        delay 0.3\n") + frontCheck
                    + QStringLiteral("            keystroke return\n        end tell\n        delay 0.3\n") + frontCheck
                    + QStringLiteral("            keystroke \"v\" using command down\n        end tell\n        delay 0.3\n"
                                     "        if savedClipboard is not missing value then set the clipboard to savedClipboard\n"
                                     "    on error errMsg\n"
                                     "        if savedClipboard is not missing value then set the clipboard to savedClipboard\n"
                                     "        return \"error: \" & errMsg\n    end try\nend tell"))}},
        {"compose_note",
         {{"title", field + "<&>"}, {"body", field + "<&>"}},
         {precheck("Notes"),
          inProcess(QStringLiteral("tell application \"Notes\"\n    activate\n    set newNote to make new note with properties {body:\"<h1>")
                    + QStringLiteral("q\\\"b\\\\l<br>c\r\u00ab\u00bb&lt;&amp;&gt;</h1>q\\\"b\\\\l<br>c\r\u00ab\u00bb&lt;&amp;&gt;")
                    + QStringLiteral("\"}\n    show newNote\nend tell"))}},
        {"create_note",
         {{"title", field}, {"body", field}, {"folder_name", field}},
         {{QStringLiteral("-ss"), QStringLiteral("-e"),
           QStringLiteral("tell application \"Notes\"\n  tell account 1\n    tell folder \"") + quoteEscaped
               + QStringLiteral("\"\n      make new note with properties {body:\"") + quoteEscaped + QStringLiteral("\n\n") + quoteEscaped
               + QStringLiteral("\"}\n    end tell\n  end tell\nend tell")}}},
        {"read_unread_mail",
         {{"limit", 50}, {"unread_only", false}},
         {precheck("Mail"),
          inProcess(QStringLiteral("tell application \"Mail\"\n    set out to \"\"\n    try\n        set candidates to (messages of inbox)\n"
                                   "        set total to count of candidates\n        if total is 0 then return \"(no messages)\"\n"
                                   "        set takeN to 30\n        if takeN > total then set takeN to total\n"
                                   "        repeat with i from total to (total - takeN + 1) by -1\n            set m to item i of candidates\n"
                                   "            try\n                set s to sender of m\n                set sb to subject of m\n"
                                   "                set dt to date received of m\n                set ct to content of m as string\n"
                                   "                if (length of ct) > 220 then set ct to (text 1 thru 220 of ct) & \"\u2026\"\n"
                                   "                set out to out & \"\u2014\\n\" & \"from: \" & s & \"\\n\" & \"subject: \" & sb & \"\\n\" & \"date: \" & (dt as string) & \"\\n\" & \"snippet: \" & ct & \"\\n\"\n"
                                   "            end try\n        end repeat\n    on error errMsg\n        return \"error: \" & errMsg\n"
                                   "    end try\n    return out\nend tell"))}},
        {"read_current_tab",
         {{"browser", "Chrome"}},
         {precheck("Google Chrome"),
          inProcess(QStringLiteral("tell application \"Google Chrome\"\n    if (count of windows) is 0 then return \"\"\n    return URL of active tab of front window\nend tell")),
          inProcess(QStringLiteral("tell application \"Safari\"\n    if (count of windows) is 0 then return \"\"\n    return URL of current tab of front window\nend tell"))}},
    };
    for (const Case &c : cases) {
        QFile::remove(bin.file(QStringLiteral("calls")));
        dispatch(c.tool, c.input);
        EXPECT_EQ(calls(), c.expected) << c.tool;
    }
}

TEST_F(AppleScriptToolsTest, OutputsErrorsAndExitStatusesBecomeToolResults)
{
    installOsascript();
    const json mail{{"to", "kim@example.com"}, {"subject", "Hi \"there\""}, {"body", "b"}};
    struct Case {
        const char *mode;
        const char *result;
        const char *tool;
        json input;
        QString expected;
    };
    const Case cases[] = {
        {"", "", "compose_mail_draft", mail, QStringLiteral("Drafted in Mail.app \u2014 kim@example.com / Hi \"there\"")},
        {"result", "error: Messages is not frontmost", "compose_message", {{"recipient", "+1 555"}, {"body", "yo"}},
         QStringLiteral("error: Messages is not frontmost")},
        {"", "", "compose_message", {{"recipient", "+1 555\n"}, {"body", "yo"}},
         QStringLiteral("Drafted in Messages.app for +1 555 \u2014 body in compose window, you click Send.")},
        {"", "", "compose_note", {{"title", "  "}, {"body", ""}}, QStringLiteral("Created in Apple Notes \u2014   . Note is now open for your review.")},
        {"fail", "", "create_note", {{"title", "T"}}, QStringLiteral("Notes.app refused: execution error: Can't get list \"Errands\". (-1728)")},
        {"", "", "create_note", {{"title", "T"}, {"body", 5}}, QStringLiteral("created note 'T'")},
        {"result", "", "read_unread_mail", json::object(), QStringLiteral("(no messages)")},
        {"result", "(no messages)", "read_unread_mail", {{"limit", "7"}}, QStringLiteral("Unread / recent mail (limit 10):\n(no messages)")},
        {"result", "https://example.com/a", "read_current_tab", json::object(),
         QStringLiteral("Browser: Safari\nURL: https://example.com/a\n\nPage text:\nhttps://example.com/a")},
        {"result", "", "read_current_tab", json::object(), QStringLiteral("No supported browser is open. Open Safari or Chrome and try again.")},
    };
    for (const Case &c : cases) {
        qputenv("FAKE_OSA_MODE", c.mode);
        qputenv("FAKE_OSA_RESULT", c.result);
        EXPECT_EQ(dispatch(c.tool, c.input), c.expected) << c.tool << " " << c.mode;
    }
}

TEST_F(AppleScriptToolsTest, RefusedAutomationGivesTheAdvice)
{
    installOsascript();
    qputenv("FAKE_OSA_PRECHECK", "fail");
    EXPECT_EQ(dispatch("compose_note", {{"title", "t"}, {"body", "b"}}),
              QStringLiteral("I can't control Notes yet \u2014 Parlune needs Automation access. Open System Settings \u2192 Privacy & "
                             "Security \u2192 Automation, find Parlune, and turn ON the toggle for Notes.\n\n(Underlying error: "
                             "execution   Not authorized to send Apple events. (-1743))"));
}

TEST_F(AppleScriptToolsTest, AHungScriptIsStoppedAtTheLimit)
{
    installOsascript();
    qputenv("FAKE_OSA_MODE", "hang");
    EXPECT_EQ(dispatch("create_note", {{"title", "T"}}),
              QStringLiteral("Notes.app refused: osascript did not finish within 0.5 s and was stopped"));
    const pid_t pid = pid_t(readAll(bin.file(QStringLiteral("calls.pid"))).trimmed().toLongLong());
    EXPECT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(dispatch("compose_note", {{"title", "T"}, {"body", "b"}}),
              QStringLiteral("error: osascript did not finish within 0.5 s and was stopped"));
}

TEST_F(AppleScriptToolsTest, WithoutOsascriptEachToolSaysWhatIsMissing)
{
    const QString missing = QStringLiteral("error: osascript not found: this tool needs AppleScript, which this system does not have");
    const std::pair<const char *, json> cases[] = {
        {"compose_message", {{"recipient", "kim"}, {"body", "b"}}},
        {"compose_note", {{"title", "t"}, {"body", "b"}}},
        {"read_unread_mail", json::object()},
        {"read_current_tab", {{"browser", "safari"}}},
    };
    for (const auto &[tool, input] : cases)
        EXPECT_EQ(dispatch(tool, input), missing) << tool;
    EXPECT_EQ(dispatch("create_note", {{"title", "t"}}),
              QStringLiteral("Notes.app refused: osascript not found: this tool needs AppleScript, which this system does not have"));
    // Missing arguments are still named first.
    EXPECT_EQ(dispatch("compose_message", {{"recipient", "\n\r"}, {"body", "b"}}), QStringLiteral("missing recipient/body"));
    EXPECT_EQ(dispatch("create_note", {{"title", "   "}}), QStringLiteral("missing 'title'"));
}

TEST_F(AppleScriptToolsTest, WithoutOsascriptAMailDraftOpensAsAMailtoLink)
{
    struct Case {
        json input;
        QString url;
    };
    const Case cases[] = {
        {{{"to", "kim@example.com"}, {"subject", "Lunch & \"plans\" = 100%?"}, {"body", "Hi Kim,\nsee you+me\r\nat #3"}},
         QStringLiteral("mailto:kim@example.com?subject=Lunch%20%26%20%22plans%22%20%3D%20100%25%3F"
                        "&body=Hi%20Kim%2C%0D%0Asee%20you%2Bme%0D%0Aat%20%233")},
        {{{"to", "a@x.org?bcc=spy@evil.org"}, {"subject", "\u00ab\u00e9t\u00e9\u00bb"}, {"body", ""}},
         QStringLiteral("mailto:a@x.org%3Fbcc%3Dspy@evil.org?subject=%C2%AB%C3%A9t%C3%A9%C2%BB&body=")},
        {{{"to", "a@x.org, b@y.org"}, {"subject", "s"}, {"body", "b"}}, QStringLiteral("mailto:a@x.org,%20b@y.org?subject=s&body=b")},
    };
    for (const Case &c : cases) {
        opener.opened.clear();
        EXPECT_EQ(dispatch("compose_mail_draft", c.input),
                  QStringLiteral("Drafted in your mail app \u2014 ") + QString::fromStdString(c.input["to"].get<std::string>())
                      + QStringLiteral(" / ") + QString::fromStdString(c.input["subject"].get<std::string>()));
        ASSERT_EQ(opener.opened.size(), 1);
        EXPECT_EQ(opener.opened.front().toString(QUrl::FullyEncoded), c.url);
    }
    opener.succeeds = false;
    EXPECT_EQ(dispatch("compose_mail_draft", {{"to", "a@b.c"}, {"subject", "s"}, {"body", "b"}}),
              QStringLiteral("error: couldn't open a mail draft: no mail app opened the mailto: link"));
    opener.opened.clear();
    EXPECT_EQ(dispatch("compose_mail_draft", {{"to", "a@b.c"}, {"subject", 3}, {"body", "b"}}), QStringLiteral("missing to/subject/body"));
    EXPECT_TRUE(opener.opened.isEmpty());
}
