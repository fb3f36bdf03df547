// The sign-in form in a real window under the test desktop, over a session that talks to a local
// fake proxy.
#include "app/account/AuthSession.h"
#include "app/account/SignInFormModel.h"
#include "pill-ui/kit/BrenvollStyle.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakePlatform.h"
#include "support/FakeProxy.h"
#include "support/QuickViewHost.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class SignInFormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server of the test desktop";
        proxy.installContract();
        qputenv("BRENVOLL_WORKER_URL", proxy.url().toString().toUtf8());
        session = std::make_unique<AuthSession>(AuthSession::Services{&defaults, &keyring, &opener,
                                                                      dir.filePath(QStringLiteral("tokens.json"))});
        session->beforeOpeningBrowser = [] {};
        model = std::make_unique<SignInFormModel>(session.get());
        host = std::make_unique<QuickViewHost>(QStringLiteral("SignInForm"), model.get());
        ASSERT_TRUE(host->root()) << host->errors().toStdString();
        ASSERT_TRUE(host->show());
    }
    void TearDown() override
    {
        host.reset();
        qunsetenv("BRENVOLL_WORKER_URL");
    }

    QQuickItem *item(const char *name)
    {
        QQuickItem *found = host->item(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    bool shown(const char *name) { return item(name) && item(name)->isVisible(); }
    QString text(const char *name) { return item(name)->property("text").toString(); }

    void type(const char *field, const QString &text)
    {
        item(field)->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(&host->view(), c.toLatin1());
    }
    void pressReturn() { QTest::keyClick(&host->view(), Qt::Key_Return); }

    FakeProxy proxy;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    MemorySecretStore keyring;
    RecordingUrlOpener opener;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<SignInFormModel> model;
    std::unique_ptr<QuickViewHost> host;
};

TEST_F(SignInFormTest, EmailStageThenCodeStageAndBackKeepsTheAddress)
{
    EXPECT_TRUE(shown("appleButton"));
    EXPECT_TRUE(shown("googleButton"));
    EXPECT_TRUE(shown("emailField"));
    EXPECT_FALSE(shown("codeField"));
    EXPECT_EQ(text("title"), QStringLiteral("Sign in to unlock Parlune."));
    // This build has no History tab: the clipboard's history is what unlocks.
    EXPECT_EQ(text("subtitle"), QStringLiteral("We'll email you a 6-digit code. Hotkeys, clipboard history, and stats unlock right after."));
    EXPECT_FALSE(shown("errorLine"));

    // An empty address: the session's error in the error line, nothing sent.
    host->click(item("sendCodeButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("errorLine"); }));
    EXPECT_EQ(text("errorLine"), QStringLiteral("Enter a valid email."));
    EXPECT_TRUE(proxy.requests.isEmpty());

    // While the code request runs, the address field and "Send code" are disabled and the button
    // shows its spinner; the provider buttons stay usable.
    type("emailField", QStringLiteral(" User@Example.com"));
    EXPECT_EQ(model->email(), QStringLiteral(" User@Example.com"));
    host->click(item("sendCodeButton"));
    EXPECT_TRUE(session->isSendingOTP());
    EXPECT_FALSE(item("emailField")->isEnabled());
    EXPECT_FALSE(item("sendCodeButton")->isEnabled());
    EXPECT_TRUE(item("spinner")->isVisible());
    EXPECT_TRUE(item("appleButton")->isEnabled());
    EXPECT_FALSE(shown("errorLine")); // cleared as the request starts

    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("codeField"); }));
    EXPECT_FALSE(shown("emailField"));
    EXPECT_FALSE(shown("appleButton"));
    EXPECT_EQ(text("title"), QStringLiteral("Check your email."));
    EXPECT_EQ(text("subtitle"), QStringLiteral("We sent a 6-digit code to user@example.com. Enter it below."));
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).size(), 1);

    // A wrong code: its error; then back to the e-mail stage, which clears code and error and keeps
    // the typed address.
    type("codeField", QStringLiteral("999"));
    pressReturn();
    EXPECT_FALSE(item("codeField")->isEnabled());
    EXPECT_FALSE(item("verifyButton")->isEnabled());
    ASSERT_TRUE(EventLoop::runUntil([&] { return !session->isVerifyingOTP(); }));
    EXPECT_TRUE(item("codeField")->isEnabled());
    EXPECT_TRUE(text("errorLine").startsWith(QStringLiteral("Invalid code. ")));
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/signin/verify")).constLast().json()["token"], "999");

    host->click(item("differentEmailButton"));
    EXPECT_TRUE(shown("emailField"));
    EXPECT_FALSE(shown("errorLine"));
    EXPECT_EQ(model->code(), QString());
    EXPECT_EQ(text("emailField"), QStringLiteral(" User@Example.com"));
    EXPECT_FALSE(session->pendingEmail());
}

TEST_F(SignInFormTest, ReturnInTheCodeFieldSignsInLikeVerify)
{
    type("emailField", QStringLiteral("user@example.com"));
    pressReturn();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("codeField"); }));
    type("codeField", QStringLiteral("123456"));
    pressReturn();
    ASSERT_TRUE(EventLoop::runUntil([&] { return session->isSignedIn(); }));
    EXPECT_EQ(session->email(), QStringLiteral("user@example.com"));
}

// Keys only: after each Return the next keys land in the field the form now shows, never in a
// hidden one.
TEST_F(SignInFormTest, TheKeysFollowTheStage)
{
    type("emailField", QStringLiteral("newuser@example.com"));
    pressReturn();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("codeField") && !session->isSendingOTP(); }));
    const auto typeKeys = [&](const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(&host->view(), c.toLatin1());
    };

    typeKeys(QStringLiteral("999999"));
    pressReturn();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !proxy.requestsTo(QStringLiteral("/v1/account/signin/verify")).isEmpty(); }))
        << model->email().toStdString();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !session->isVerifyingOTP(); }));
    EXPECT_TRUE(shown("errorLine"));

    // A wrong code: the field had to let go of the keys while the check ran, and has them again.
    QTest::keyClick(&host->view(), Qt::Key_A, Qt::ControlModifier);
    typeKeys(QStringLiteral("123456"));
    pressReturn();
    ASSERT_TRUE(EventLoop::runUntil([&] { return session->isSignedIn(); })) << model->code().toStdString();
    EXPECT_EQ(model->email(), QStringLiteral("newuser@example.com"));
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).size(), 1);
    const auto checks = proxy.requestsTo(QStringLiteral("/v1/account/signin/verify"));
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks.first().json()["token"], "999999");
    EXPECT_EQ(checks.last().json()["token"], "123456");
}

// Signed out after a sign-in with a code, the user signs in again: the new code goes into an
// empty field, not after the one of the sign-in before.
TEST_F(SignInFormTest, ASignInAfterASignOutTakesTheNewCodeAlone)
{
    for (const QString &email : {QStringLiteral("first@example.com"), QStringLiteral("second@example.com")}) {
        SCOPED_TRACE(email.toStdString());
        // The field still holds the address of the sign-in before.
        item("emailField")->forceActiveFocus();
        QTest::keyClick(&host->view(), Qt::Key_A, Qt::ControlModifier);
        type("emailField", email);
        pressReturn();
        ASSERT_TRUE(EventLoop::runUntil([&] { return shown("codeField") && !session->isSendingOTP(); }));
        EXPECT_EQ(text("codeField"), QString());
        type("codeField", proxy.validCode);
        pressReturn();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !session->isVerifyingOTP(); }));
        EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/signin/verify")).constLast().json()["token"], proxy.validCode.toStdString());
        ASSERT_TRUE(session->isSignedIn()) << text("errorLine").toStdString();
        EXPECT_EQ(session->email(), email);
        session->signOut();
        ASSERT_TRUE(EventLoop::runUntil([&] { return shown("emailField"); }));
    }
}

TEST_F(SignInFormTest, NoSecondCodeWhileOneIsPending)
{
    type("emailField", QStringLiteral("user@example.com"));
    pressReturn();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("codeField") && !session->isSendingOTP(); }));
    EXPECT_FALSE(item("emailField")->isEnabled());
    model->setEmail(QStringLiteral("user@example.com111111"));
    model->sendCode();
    EventLoop::runFor(200);
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).size(), 1);
    EXPECT_EQ(session->pendingEmail(), QStringLiteral("user@example.com"));
}

TEST_F(SignInFormTest, ErrorLineShowsMarkupAsText)
{
    proxy.route("POST", QStringLiteral("/v1/account/signin/start"), [](const FakeProxy::Request &) {
        return FakeProxy::Response::text(500, "<b>down</b> <a href=\"x\">x</a>");
    });
    type("emailField", QStringLiteral("a@b.co"));
    pressReturn();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("errorLine"); }));
    QQuickItem *line = item("errorLine");
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Couldn't send code (500). <b>down</b> <a href=\"x\">x</a>"));
    EXPECT_EQ(line->property("textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(SignInFormTest, ProviderButtonsStartTheBrowserSignIn)
{
    host->click(item("googleButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !opener.opened.isEmpty(); }));
    const auto starts = proxy.requestsTo(QStringLiteral("/v1/account/oauth/start"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    host->click(item("appleButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return proxy.requestsTo(QStringLiteral("/v1/account/oauth/start")).size() == 2; }));
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/oauth/start"))[1].query.queryItemValue(QStringLiteral("provider")),
              QStringLiteral("apple"));
}

TEST_F(SignInFormTest, ClosingTheFormsWindowEndsTheBrowserSignIn)
{
    host->click(item("googleButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !opener.opened.isEmpty(); }));
    ASSERT_TRUE(session->isBrowserSignInPending());
    // Hidden, as the notch hides when the browser comes forward: still waiting.
    host->view().hide();
    EXPECT_TRUE(session->isBrowserSignInPending());
    host->view().show();
    host->view().close();
    EXPECT_FALSE(session->isBrowserSignInPending());
}

TEST_F(SignInFormTest, ABrowserAnswerWithoutItsCheckIsUsedOnlyOnTheUsersWord)
{
    // A proxy that does not carry the sign-in's state: the callback's account is named first.
    proxy.route("GET", QStringLiteral("/v1/account/oauth/start"),
                [this](const FakeProxy::Request &) { return FakeProxy::Response::json(200, {{"url", proxy.signInPage.toStdString()}}); });
    proxy.accountEmail = QStringLiteral("someone@evil.example");
    host->click(item("googleButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !opener.opened.isEmpty(); }));
    session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth#access_token=") + proxy.accessToken
                                      + QStringLiteral("&refresh_token=r")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("useAccountButton"); }, 20000));
    EXPECT_EQ(text("title"), QStringLiteral("Sign in as someone@evil.example?"));
    EXPECT_FALSE(shown("googleButton"));
    EXPECT_FALSE(session->isSignedIn());

    host->click(item("declineAccountButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("googleButton"); }));
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_TRUE(keyring.items.isEmpty());

    // One browser sign-in answers one callback: the user starts another to be asked again.
    host->click(item("googleButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return opener.opened.size() == 2; }));
    session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth#access_token=") + proxy.accessToken
                                      + QStringLiteral("&refresh_token=r")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("useAccountButton"); }, 20000));
    host->click(item("useAccountButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return session->isSignedIn(); }));
    EXPECT_EQ(session->email(), QStringLiteral("someone@evil.example"));
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), proxy.accessToken.toUtf8());
}

// Both stages in both appearances: the title, the field and its button, and the error line are
// drawn in ink that reads on the page, the error in red. A view that keeps the light colours in the
// dark, or leaves a part blank, fails here. The pictures go to PARLUNE_SCREENSHOT_DIR when it is
// set, for a look by eye.
TEST_F(SignInFormTest, BothStagesReadInBothAppearances)
{
    const QString dirPath = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
    struct Stage {
        const char *name;
        std::optional<QString> pendingEmail;
        QList<const char *> parts;
    };
    const QList<Stage> stages{
        {"email", std::nullopt, {"title", "emailField", "sendCodeButton", "errorLine"}},
        {"code", QStringLiteral("user@example.com"), {"title", "codeField", "verifyButton", "errorLine"}},
    };
    for (const bool dark : {false, true}) {
        QuickViewHost::setDark(dark);
        const QColor paper = BrenvollStyle().paper();
        for (const Stage &stage : stages) {
            const std::string label = std::string(stage.name) + (dark ? " dark" : " light");
            session->setPendingEmail(stage.pendingEmail);
            session->setLastError(QStringLiteral("Enter a valid email."));
            ASSERT_TRUE(EventLoop::runUntil([&] { return shown(stage.parts.at(1)) && shown("errorLine"); })) << label;
            QList<const QQuickItem *> parts;
            for (const char *part : stage.parts)
                parts.append(item(part));
            const QImage shot = host->grabWhen([&](const QImage &image) { return QuickViewHost::shows(image, QPoint(2, 2), paper, parts); });
            ASSERT_FALSE(shot.isNull()) << label;
            if (!dirPath.isEmpty())
                shot.save(dirPath + QStringLiteral("/signin-%1-%2.png").arg(QLatin1String(stage.name),
                                                                            dark ? QStringLiteral("dark") : QStringLiteral("light")));
            for (const char *part : stage.parts)
                EXPECT_GT(QuickViewHost::inkPixels(shot, QuickViewHost::sceneRect(item(part)), paper, 64), 20)
                    << label << " " << part;
            // The error line's ink is red: more red than green or blue.
            const QRect error = QuickViewHost::sceneRect(item("errorLine"));
            int red = 0;
            for (int y = error.top(); y <= error.bottom(); ++y) {
                for (int x = error.left(); x <= error.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    red += c.red() - std::max(c.green(), c.blue()) > 80 ? 1 : 0;
                }
            }
            EXPECT_GT(red, 20) << label;
        }
    }
    QuickViewHost::setDark(false);
}

// The code field's hint "123456" reads as a hint, not as a code already typed: in both
// appearances its ink stands out from the page far less than the ink of a typed code.
TEST_F(SignInFormTest, TheCodeHintIsPalerThanATypedCode)
{
    session->setPendingEmail(QStringLiteral("user@example.com"));
    QQuickItem *field = item("codeField");
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown("codeField"); }));
    // Without the keys: no caret drawn in the typed ink.
    host->root()->forceActiveFocus();
    ASSERT_FALSE(field->hasActiveFocus());
    // How far the glyphs' ink stands from the page inside the field (its frame left out): the
    // 90th percentile of the pixels that differ from it at all.
    const auto inkStrength = [&](const QImage &shot, const QColor &paper) {
        const QRect inside = QuickViewHost::sceneRect(field).adjusted(4, 4, -4, -4);
        QList<int> distances;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const int distance = std::abs(shot.pixelColor(x, y).lightness() - paper.lightness());
                if (distance >= 24)
                    distances.append(distance);
            }
        }
        if (distances.size() < 20)
            return 0;
        std::sort(distances.begin(), distances.end());
        return distances.at(distances.size() * 9 / 10);
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QuickViewHost::setDark(dark);
        const QColor paper = BrenvollStyle().paper();
        const auto shot = [&] {
            return host->grabWhen([&](const QImage &image) { return QuickViewHost::shows(image, QPoint(2, 2), paper, {field}); });
        };
        model->setCode(QString());
        const int hint = inkStrength(shot(), paper);
        model->setCode(QStringLiteral("123456"));
        const int typed = inkStrength(shot(), paper);
        EXPECT_GT(hint, 0) << "the hint is not drawn";
        EXPECT_GT(typed, 150);
        EXPECT_LT(hint * 100, typed * 55) << "hint " << hint << ", typed code " << typed;
    }
    QuickViewHost::setDark(false);
}

// The black "Continue with Apple" button keeps its shape on the page in both appearances: along
// its top and left edges the page and the button differ clearly, where a black button on the dark
// page would melt into it.
TEST_F(SignInFormTest, TheBlackAppleButtonKeepsItsEdgeInBothAppearances)
{
    QQuickItem *apple = item("appleButton");
    ASSERT_TRUE(apple);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QuickViewHost::setDark(dark);
        const QColor paper = BrenvollStyle().paper();
        const QImage shot = host->grabWhen([&](const QImage &image) { return QuickViewHost::shows(image, QPoint(2, 2), paper, {apple}); });
        ASSERT_FALSE(shot.isNull());
        const QRect button = QuickViewHost::sceneRect(apple);
        // Whether the page and the button differ where the edge runs across `at`, one pixel
        // either side of it.
        auto edgeShows = [&](QPoint at, QPoint across) {
            for (int step = -1; step <= 1; ++step) {
                const QPoint p = at + across * step;
                if (std::abs(qGray(shot.pixel(p)) - qGray(paper.rgb())) > 40)
                    return true;
            }
            return false;
        };
        int shown = 0;
        int runs = 0;
        for (int x = button.left() + 16; x <= button.right() - 16; ++x, ++runs)
            shown += edgeShows(QPoint(x, button.top()), QPoint(0, 1)) ? 1 : 0;
        for (int y = button.top() + 14; y <= button.bottom() - 14; ++y, ++runs)
            shown += edgeShows(QPoint(button.left(), y), QPoint(1, 0)) ? 1 : 0;
        ASSERT_GT(runs, 40);
        EXPECT_GE(shown, runs * 9 / 10) << shown << " of " << runs << " edge points show";
    }
    QuickViewHost::setDark(false);
}

} // namespace
