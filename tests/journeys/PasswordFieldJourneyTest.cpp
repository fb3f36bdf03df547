// A web page's password field in the two browsers people use, with the app as its user has it:
// the user had copied something of their own, then dictates into the field twice and taps the AI
// command over it. The field gets the dictated words (never what was copied
// before); what the user had copied comes back; the dictation log and the clipboard history keep
// nothing of the words. Firefox shows its page on the accessibility bus: its field is known to take
// a password, and the AI command's answer waits on the clipboard with its notice. Chromium, as it
// starts by default, does not: its field cannot be read, so dictated words are kept as a
// password's, and the answer is pasted there as into any field. Dictations one after another into
// a Chromium page are spaced as in any program, whether its page can be read or not.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

enum class Browser { Firefox, Chromium };

std::string browserName(const testing::TestParamInfo<Browser> &info)
{
    return info.param == Browser::Firefox ? "Firefox" : "Chromium";
}

class PasswordFieldJourney : public testing::TestWithParam<Browser>
{
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the page's password field holds, as the page's title tells it ("holds[…]"); nothing while
// the page is not in front.
std::optional<QString> fieldText(AppJourney &journey)
{
    QString title;
    if (journey.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}, &title) != 0)
        return std::nullopt;
    const qsizetype start = title.indexOf(QLatin1String("holds["));
    const qsizetype end = title.lastIndexOf(u']');
    if (start < 0 || end < start)
        return std::nullopt;
    return title.mid(start + 6, end - start - 6);
}

// Holds the default key over the field and speaks.
void dictate(AppJourney &journey, const QString &speech, int dictation)
{
    ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Menu")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.log().count("Brenvoll AudioCapture: started") >= dictation; }, 20000))
        << journey.log().toStdString();
    EXPECT_TRUE(journey.speak(speech));
    EventLoop::runFor(400);
    ASSERT_TRUE(journey.xdotool({QStringLiteral("keyup"), QStringLiteral("Menu")}));
}

} // namespace

TEST_P(PasswordFieldJourney, DictationTypesOnlyTheWordsAndKeepsNothingAndTheAnswerIsNeverTyped)
{
    const bool firefox = GetParam() == Browser::Firefox;
    const QString program = firefox ? QStringLiteral("firefox-esr") : QStringLiteral("chromium");
    if (QStandardPaths::findExecutable(program).isEmpty())
        GTEST_SKIP() << program.toStdString() << " is not installed";
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Dear team, "), QStringLiteral("thanks.")};
    FakeNotificationServer server({QStringLiteral("body")}, journey.busAddress());
    ASSERT_TRUE(server.isRegistered());
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    // Accessibility is on, as the first run asks: Parlune reads the field in front where it can.
    ASSERT_TRUE(journey.turnOnAccessibility());

    const QString page = journey.home() + QStringLiteral("/sign-in.html");
    ASSERT_TRUE(writeFile(page, "<!doctype html><html><head><meta charset=utf-8><title>holds[]</title></head><body>"
                                "<p>Sign in to the shop</p>"
                                "<input id=password type=password aria-label=Password autofocus style='width:40em'>"
                                "<script>const field = document.getElementById('password');"
                                "field.addEventListener('input', () => { document.title = 'holds[' + field.value + ']'; });"
                                "</script></body></html>"));
    QProcessEnvironment env = journey.environment();
    QStringList arguments;
    if (firefox) {
        // Firefox joins the accessibility bus as GTK programs do on a desktop with a screen reader.
        env.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        const QString profile = journey.home() + QStringLiteral("/firefox");
        QDir().mkpath(profile);
        ASSERT_TRUE(writeFile(profile + QStringLiteral("/user.js"),
                              "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                              "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                              "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                              "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                              "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                              "user_pref(\"app.update.auto\", false);\n"
                              "user_pref(\"signon.rememberSignons\", false);\n"
                              "user_pref(\"accessibility.force_disabled\", -1);\n"));
        arguments = {QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile, QUrl::fromLocalFile(page).toString()};
    } else {
        // Chromium as it starts by default: its pages stay off the accessibility bus.
        env.remove(QStringLiteral("GNOME_ACCESSIBILITY"));
        arguments = {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                     QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"), QStringLiteral("--disable-gpu"),
                     QStringLiteral("--user-data-dir=") + journey.home() + QStringLiteral("/chromium"),
                     QUrl::fromLocalFile(page).toString()};
    }
    auto browser = std::make_unique<QProcess>();
    browser->setProcessEnvironment(env);
    browser->setStandardOutputFile(QProcess::nullDevice());
    browser->setStandardErrorFile(QProcess::nullDevice());
    browser->start(program, arguments);
    ASSERT_TRUE(browser->waitForStarted(30000));
    const auto stopBrowser = qScopeGuard([&] {
        browser->terminate();
        if (!browser->waitForFinished(10000))
            browser->kill();
        browser->waitForFinished(5000);
    });
    const QString windowClass = firefox ? QStringLiteral("firefox") : QStringLiteral("chromium");
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            if (fieldText(journey) == QString())
                return true;
            journey.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), windowClass,
                             QStringLiteral("windowactivate")});
            EventLoop::runFor(300);
            return false;
        },
        120000))
        << "the sign-in page did not come to the front";

    // What the user had copied before.
    const QString copied = QStringLiteral("my own copied note");
    ASSERT_TRUE(journey.setClipboard(copied));

    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    QString afterFirst;
    for (int dictation = 1; dictation <= 2; ++dictation) {
        SCOPED_TRACE(dictation == 1 ? "the first dictation" : "the second dictation");
        const QString before = fieldText(journey).value_or(QString());
        dictate(journey, QStringLiteral("I would like to order a pizza"), dictation);
        ASSERT_TRUE(EventLoop::runUntil([&] { return fieldText(journey).value_or(before) != before; }, 90000))
            << journey.log().toStdString();
        // The field got the words, not what was copied before.
        EventLoop::runFor(500);
        const QString holds = fieldText(journey).value_or(QString());
        EXPECT_FALSE(holds.contains(copied)) << holds.toStdString();
        EXPECT_GE(SpeechClip::wordsHeard(holds.mid(before.size()), keyWords), 2) << holds.toStdString();
        EXPECT_TRUE(EventLoop::runUntil([&] { return journey.clipboard() == copied; }, 30000))
            << "the clipboard holds: " << journey.clipboard().toStdString();
        if (dictation == 1)
            afterFirst = holds;
    }
    const QString dictated = fieldText(journey).value_or(QString());
    EXPECT_TRUE(dictated.startsWith(afterFirst)) << dictated.toStdString();
    // Kept nowhere.
    for (const char *store : {"Parlune/dictation-log.json", "Parlune/clipboard-history.json"}) {
        const auto json = journey.storedJson(QString::fromLatin1(store));
        const QString text = json ? QString::fromStdString(json->dump()) : QString();
        EXPECT_EQ(SpeechClip::wordsHeard(text, keyWords), 0) << store << ": " << text.toStdString();
    }

    // The AI command over the field: in a field known to take a password its answer waits on the
    // clipboard, with a notice; in one of unknown kind it is pasted.
    server.shown.clear();
    ASSERT_TRUE(journey.key(QStringLiteral("Control_L")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 30000)) << journey.log().toStdString();
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.clipboard() == QStringLiteral("Dear team, thanks."); }, 60000))
        << journey.clipboard().toStdString() << "\n" << journey.log().toStdString();
    if (!firefox) {
        // Pasted after the dictations into the same window, as into any field of any program.
        EXPECT_TRUE(EventLoop::runUntil([&] { return fieldText(journey).value_or(QString()) == dictated + QStringLiteral(" Dear team, thanks."); },
                                        60000))
            << fieldText(journey).value_or(QString()).toStdString() << "\n" << journey.log().toStdString();
        EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
        return;
    }
    ASSERT_TRUE(EventLoop::runUntil([&] { return !server.shown.isEmpty(); }, 30000)) << journey.log().toStdString();
    QStringList bodies;
    for (const auto &shown : server.shown)
        bodies << shown.body;
    EXPECT_TRUE(bodies.join(u'\n').contains(QLatin1String("Dear team"))) << bodies.join(u'\n').toStdString();
    // Given the time a paste takes to land, the answer did not.
    EventLoop::runFor(5000);
    EXPECT_EQ(fieldText(journey).value_or(QString()), dictated);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Browsers, PasswordFieldJourney, testing::Values(Browser::Firefox, Browser::Chromium), browserName);

namespace {

class ChromiumChainJourney : public testing::TestWithParam<bool>
{
};

std::string accessibilityName(const testing::TestParamInfo<bool> &info)
{
    return info.param ? "PageOnTheAccessibilityBus" : "DefaultFlags";
}

} // namespace

// Dictations one after another into a web page's text area in Chromium, as it starts by default
// (its page cannot be read, so the words take the road of a password's) and with its page on the
// accessibility bus: one space between each two, none before the first, as in any program.
TEST_P(ChromiumChainJourney, FiveDictationsIntoOneFieldAreSpacedAsInAnyProgram)
{
    const bool pageOnTheBus = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        GTEST_SKIP() << "chromium is not installed";
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.turnOnAccessibility());

    // The title tells what the field holds, its spaces as underscores (a title's runs of spaces
    // may be shown as one).
    const QString page = journey.home() + QStringLiteral("/note.html");
    ASSERT_TRUE(writeFile(page, "<!doctype html><html><head><meta charset=utf-8><title>holds[]</title></head><body>"
                                "<p>A note</p>"
                                "<textarea id=note aria-label=Note autofocus rows=8 cols=80></textarea>"
                                "<script>const field = document.getElementById('note');"
                                "field.addEventListener('input', () => { document.title = 'holds[' + field.value.replace(/ /g, '_') + ']'; });"
                                "</script></body></html>"));
    QProcessEnvironment env = journey.environment();
    env.remove(QStringLiteral("GNOME_ACCESSIBILITY"));
    QStringList arguments = {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                             QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"), QStringLiteral("--disable-gpu"),
                             QStringLiteral("--user-data-dir=") + journey.home() + QStringLiteral("/chromium")};
    if (pageOnTheBus)
        arguments << QStringLiteral("--force-renderer-accessibility");
    arguments << QUrl::fromLocalFile(page).toString();
    auto browser = std::make_unique<QProcess>();
    browser->setProcessEnvironment(env);
    browser->setStandardOutputFile(QProcess::nullDevice());
    browser->setStandardErrorFile(QProcess::nullDevice());
    browser->start(QStringLiteral("chromium"), arguments);
    ASSERT_TRUE(browser->waitForStarted(30000));
    const auto stopBrowser = qScopeGuard([&] {
        browser->terminate();
        if (!browser->waitForFinished(10000))
            browser->kill();
        browser->waitForFinished(5000);
    });
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            if (fieldText(journey) == QString())
                return true;
            journey.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("chromium"),
                             QStringLiteral("windowactivate")});
            EventLoop::runFor(300);
            return false;
        },
        120000))
        << "the page did not come to the front";

    QString holds;
    for (int dictation = 1; dictation <= 5; ++dictation) {
        SCOPED_TRACE(dictation);
        const QString before = holds;
        dictate(journey, QStringLiteral("I would like to order a pizza"), dictation);
        ASSERT_TRUE(EventLoop::runUntil([&] { return fieldText(journey).value_or(before) != before; }, 90000))
            << journey.log().toStdString();
        // The paste lands at once; a moment for a second read of it, were there one.
        EventLoop::runFor(500);
        holds = fieldText(journey).value_or(QString());
        ASSERT_TRUE(holds.startsWith(before)) << holds.toStdString();
        const QString added = holds.mid(before.size());
        if (dictation == 1)
            EXPECT_FALSE(added.startsWith(u'_')) << "a space before the first words: " << holds.toStdString();
        else
            EXPECT_TRUE(added.startsWith(u'_') && !added.startsWith(QLatin1String("__")))
                << "not one space between dictations: " << holds.toStdString();
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Chromium, ChromiumChainJourney, testing::Bool(), accessibilityName);
