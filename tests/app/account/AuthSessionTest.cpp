/*
 * Drives AuthSession through e-mail code sign-in, browser sign-in, token renewal and sign-out, and
 * checks after each step what it stored, showed and announced. The fixture gives the session a
 * fake proxy, in-memory keyring, recording URL opener and manual clock, so a test sets up a
 * failure by replacing a route or making the keyring refuse calls. Requests run through
 * EventLoop::await or runUntil. A second AuthSession built on the same stores stands for the next
 * launch. The browser tests start a sign-in first and feed the callback URL in by hand, since a
 * callback counts only while one is pending. Three tests use LibsecretSecretStore against a
 * running secret service and are skipped outside the test desktop.
 */
#include "app/account/AuthSession.h"
#include "app/account/SignInFormModel.h"
#include "app/cloud/Endpoints.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/EventLoop.h"
#include "support/FakePlatform.h"
#include "support/FakeProxy.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>

namespace {
// Holds everything one session touches, so each test starts signed out with empty stores in its
// own temporary directory.
class AuthSessionTest : public ::testing::Test
{
protected:
    // The proxy's routes and address are in place before the session exists. Tests may still
    // change either later: SignInFailuresSayWhy points the variable elsewhere and expects the same
    // session to follow.
    void SetUp() override
    {
        proxy.installContract();
        qputenv("BRENVOLL_WORKER_URL", proxy.url().toString().toUtf8());
        // The observer names no particular session, so didChangeCount also grows when a second
        // AuthSession built by a test announces a change.
        NotificationCenter::defaultCenter().observe(AuthSession::didChange, &observerContext,
                                                    [this](const QVariantMap &) { ++didChangeCount; });
        session = std::make_unique<AuthSession>(services());
        session->beforeOpeningBrowser = [this] { ++notchClosed; };
    }
    // The variable belongs to the whole process, so leaving it set would point later tests at a
    // proxy that is gone.
    void TearDown() override { qunsetenv("BRENVOLL_WORKER_URL"); }

    // Hands out pointers to the fixture's own stores, which is why two sessions built from it see
    // the same e-mail and tokens. The request timeout is left at its default; a test that needs a
    // shorter one changes its copy.
    AuthSession::Services services()
    {
        return AuthSession::Services{&defaults, &keyring, &opener, dir.filePath(QStringLiteral("tokens.json")), &clock};
    }

    // Starts a browser sign-in and returns the state sent with it.
    QString startBrowserSignIn()
    {
        // The state is read from the request the proxy received, not from the session, so the
        // tests compare callbacks with what really went out. The check is an EXPECT because a
        // function that returns a value cannot use ASSERT. Without any recorded request, last()
        // would read an empty list, so the start must have reached the proxy.
        EventLoop::await(session->startOAuth(QStringLiteral("google")));
        EXPECT_TRUE(session->isBrowserSignInPending());
        return proxy.requestsTo(QStringLiteral("/v1/account/oauth/start")).last().query.queryItemValue(QStringLiteral("state"));
    }

    FakeProxy proxy;
    ManualClock clock;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    // Its items can be read directly, and its available, failingStores and failingRemovals
    // switches imitate a keyring that is missing or refuses calls.
    MemorySecretStore keyring;
    RecordingUrlOpener opener;
    QObject observerContext;
    // Counts from SetUp onwards, not per step; tests that sign in first take a baseline or add up
    // the total.
    int didChangeCount = 0;
    int notchClosed = 0;
    // Declared last so that it is destroyed first, while the stores, opener and clock it points to
    // still exist.
    std::unique_ptr<AuthSession> session;
};
} // namespace

// The code sign-in end to end: the e-mail goes to the plain defaults, both tokens go only to the
// keyring, and the change is announced once.
TEST_F(AuthSessionTest, EmailCodeSignInKeepsTheTokensOutOfThePlainDefaults)
{
    // The typed address is trimmed and lower-cased before it is sent, and that form is the one
    // remembered for the second step.
    EventLoop::await(session->startSignIn(QStringLiteral("  User@Example.COM \n")));
    const auto start = proxy.requestsTo(QStringLiteral("/v1/account/signin/start"));
    ASSERT_EQ(start.size(), 1);
    EXPECT_EQ(start[0].json()["email"], "user@example.com");
    EXPECT_EQ(start[0].header("x-brenvoll-device-id"), Endpoints::deviceId().toUtf8());
    EXPECT_EQ(session->pendingEmail(), QStringLiteral("user@example.com"));
    EXPECT_FALSE(session->isSendingOTP());

    // The code is trimmed too; the e-mail sent beside it comes from the pending one, which success
    // then clears.
    EventLoop::await(session->verifyOTP(QStringLiteral(" 123456 ")));
    const auto verify = proxy.requestsTo(QStringLiteral("/v1/account/signin/verify"));
    ASSERT_EQ(verify.size(), 1);
    EXPECT_EQ(verify[0].json(), nlohmann::json::parse(R"({"email":"user@example.com","token":"123456"})"));
    EXPECT_EQ(session->email(), QStringLiteral("user@example.com"));
    EXPECT_FALSE(session->pendingEmail());
    EXPECT_FALSE(session->lastError());
    EXPECT_EQ(didChangeCount, 1);
    EXPECT_EQ(defaults.string(AuthSession::emailKey), QStringLiteral("user@example.com"));
    EXPECT_FALSE(defaults.contains(AuthSession::accessTokenKey));
    EXPECT_FALSE(defaults.contains(AuthSession::refreshTokenKey));
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), proxy.accessToken.toUtf8());
    EXPECT_EQ(keyring.items.value(AuthSession::refreshTokenKey), "refresh-1");

    // A stored e-mail alone means signed in at the next launch.
    AuthSession relaunched(services());
    EXPECT_TRUE(relaunched.isSignedIn());
}

TEST_F(AuthSessionTest, SignInFailuresSayWhy)
{
    EventLoop::await(session->startSignIn(QStringLiteral("no-dot@example")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Enter a valid email."));
    EventLoop::await(session->verifyOTP(QStringLiteral("123456")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Start sign-in first."));
    // Both refusals so far were decided locally, without a request.
    EXPECT_TRUE(proxy.requests.isEmpty());

    EventLoop::await(session->startSignIn(QStringLiteral("a@b.co")));
    EventLoop::await(session->verifyOTP(QStringLiteral("   ")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Enter the 6-digit code."));

    // The message keeps the first 120 characters of the body: here 100 of "a" and 20 of "b", out
    // of 300. Using two letters shows the cut falls at the right place.
    const QByteArray longBody = QByteArray(100, 'a') + QByteArray(200, 'b');
    proxy.route("POST", QStringLiteral("/v1/account/signin/verify"),
                [longBody](const FakeProxy::Request &) { return FakeProxy::Response::text(401, longBody); });
    EventLoop::await(session->verifyOTP(QStringLiteral("000000")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Invalid code. ") + QString::fromLatin1(longBody.left(120)));
    EXPECT_FALSE(session->isVerifyingOTP());

    // The answer has both tokens but no e-mail. That is refused as a whole, so no token may be
    // left in the keyring.
    proxy.route("POST", QStringLiteral("/v1/account/signin/verify"), [](const FakeProxy::Request &) {
        return FakeProxy::Response::json(200, {{"accessToken", "a"}, {"refreshToken", "r"}});
    });
    EventLoop::await(session->verifyOTP(QStringLiteral("123456")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Bad server response."));
    EXPECT_TRUE(keyring.items.isEmpty());

    // A success status with a body that is not JSON is reported as a network error, unlike JSON
    // that merely lacks a field.
    proxy.route("POST", QStringLiteral("/v1/account/signin/verify"),
                [](const FakeProxy::Request &) { return FakeProxy::Response::text(200, "<html>"); });
    EventLoop::await(session->verifyOTP(QStringLiteral("123456")));
    EXPECT_TRUE(session->lastError()->startsWith(QStringLiteral("Network error: ")));

    // The byte 0xff can't occur in UTF-8, so the body can't be read as text and a single "?" takes
    // the place of all of it.
    proxy.route("POST", QStringLiteral("/v1/account/signin/start"),
                [](const FakeProxy::Request &) { return FakeProxy::Response::text(429, "slow \xff down"); });
    EventLoop::await(session->startSignIn(QStringLiteral("a@b.co")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Couldn't send code (429). ?"));

    // Nothing is expected to listen on this loopback port, so the connection itself fails. The
    // sending flag must still be cleared, or the form would stay busy.
    qputenv("BRENVOLL_WORKER_URL", "http://127.0.0.1:1");
    EventLoop::await(session->startSignIn(QStringLiteral("a@b.co")));
    EXPECT_TRUE(session->lastError()->startsWith(QStringLiteral("Network error: ")));
    EXPECT_FALSE(session->isSendingOTP());
    // Neither the failures nor the one sent code changed the account, so nothing was announced.
    EXPECT_EQ(didChangeCount, 0);
}

// Takes one browser sign-in from start to finish and offers foreign callbacks before, during and
// after it.
TEST_F(AuthSessionTest, BrowserSignInAcceptsOnlyItsOwnCallback)
{
    // Nothing started: a callback carrying tokens is ignored outright.
    session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth#access_token=evil&refresh_token=evil")));
    EXPECT_TRUE(keyring.items.isEmpty());
    EXPECT_FALSE(session->lastError());

    const QString state = startBrowserSignIn();
    EXPECT_EQ(state.size(), 32);
    const auto start = proxy.requestsTo(QStringLiteral("/v1/account/oauth/start")).last();
    EXPECT_EQ(start.query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl(proxy.signInPage));
    // The beforeOpeningBrowser hook ran once for the one page opened.
    EXPECT_EQ(notchClosed, 1);

    // A callback for another sign-in (a different state) is refused; ours still counts afterwards.
    session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth?state=other#access_token=evil&refresh_token=evil")));
    EXPECT_TRUE(keyring.items.isEmpty());
    EXPECT_TRUE(session->isBrowserSignInPending());

    bool finished = false;
    // Connected before the callback is delivered, so the signal can't be missed.
    QObject::connect(session.get(), &AuthSession::browserSignInFinished, [&] { finished = true; });
    const QString access = proxy.accessToken;
    QString encoded = access;
    // Percent-encoding the dots of the token shows that fragment values are decoded before they
    // are stored.
    encoded.replace(QStringLiteral("."), QStringLiteral("%2E"));
    // The refresh token holds a plus and an equals sign. Form-style decoding would turn the plus
    // into a space, and splitting at every "=" would cut the value to "r+1". The state travels in
    // the fragment here; other tests put it in the query.
    session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth#access_token=") + encoded
                                      + QStringLiteral("&refresh_token=r+1=x&state=") + state));
    // No event loop has run since the callback, so the tokens are stored within the call itself.
    // The e-mail needs a request and arrives later, which is why the session is not signed in yet.
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), access.toUtf8()); // decoded
    EXPECT_EQ(keyring.items.value(AuthSession::refreshTokenKey), "r+1=x"); // plus and "=" kept
    EXPECT_FALSE(session->isSignedIn()); // only once the e-mail is known
    ASSERT_TRUE(EventLoop::runUntil([&] { return finished; }, 20000));
    EXPECT_EQ(session->email(), proxy.accountEmail);
    EXPECT_EQ(didChangeCount, 1);
    EXPECT_FALSE(session->isBrowserSignInPending());

    // The sign-in is over: a replayed callback changes nothing.
    session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth#access_token=x&refresh_token=y")));
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), access.toUtf8());
}

// Whatever ends a browser sign-in must also end the permission to accept a callback. Each case
// ends one its own way, then delivers two callbacks and checks that nothing moved.
TEST_F(AuthSessionTest, EveryWayABrowserSignInEndsLeavesAForgedCallbackRefused)
{
    struct Case {
        const char *how;
        std::function<void()> end;
    };
    // The lambdas reach the session through the fixture, so they act on the one the loop has just
    // created, not on the one that existed when the table was built.
    const Case cases[] = {
        {"ten minutes passed",
         [&] {
             // Checks both sides of the limit: one millisecond before the lifetime is over the
             // sign-in is still pending, and at exactly the lifetime it is not.
             clock.advanceMs(AuthSession::browserSignInLifetimeMs - 1);
             EXPECT_TRUE(session->isBrowserSignInPending());
             clock.advanceMs(1);
         }},
        {"a code sign-in succeeded",
         [&] {
             EventLoop::await(session->startSignIn(QStringLiteral("user@example.com")));
             EventLoop::await(session->verifyOTP(QStringLiteral("123456")));
             // A failing ASSERT leaves only this lambda; the loop body goes on with its own
             // checks.
             ASSERT_EQ(session->email(), QStringLiteral("user@example.com"));
         }},
        {"the user signed out", [&] { session->signOut(); }},
        {"the form was dismissed", [&] { SignInFormModel(session.get()).dismiss(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // Only the session is new. The defaults and keyring carry over, so the sign-out case
        // begins with the account that the code sign-in case stored.
        session = std::make_unique<AuthSession>(services());
        // The hook set in SetUp belonged to the session just replaced.
        session->beforeOpeningBrowser = [] {};
        session->setLastError(QStringLiteral("an earlier error"));
        startBrowserSignIn();
        c.end();
        EXPECT_FALSE(session->isBrowserSignInPending());

        // Taken after the sign-in ended, because each ending leaves different values: the code
        // sign-in leaves an account and tokens, the sign-out none. The callbacks are measured
        // against these, not against fixed values.
        const auto email = session->email();
        const auto access = keyring.items.value(AuthSession::accessTokenKey);
        const auto refresh = keyring.items.value(AuthSession::refreshTokenKey);
        const auto lastError = session->lastError();
        const qsizetype requests = proxy.requests.size();
        // Created after the ending, so it holds only what the two callbacks below cause.
        LogCapture log;
        session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth#access_token=evil&refresh_token=evil")));
        session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth?error_description=Call%20us%20now#x=y")));
        // Gives a wrongly started e-mail request time to reach the proxy, so that the request
        // count below means something.
        EventLoop::runFor(50);
        EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll AuthSession: ignored a sign-in callback nobody asked for")).size(), 2);
        EXPECT_EQ(session->email(), email);
        EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), access);
        EXPECT_EQ(keyring.items.value(AuthSession::refreshTokenKey), refresh);
        EXPECT_EQ(session->lastError(), lastError);
        EXPECT_EQ(proxy.requests.size(), requests); // no e-mail fetch with the forged token
    }
}

// Once the page address carries the state, the callback must bring it back; missing it is an error
// the user sees.
TEST_F(AuthSessionTest, WhenTheProxyEchoesTheStateACallbackWithoutItIsRefused)
{
    // Replaces the usual answer with a page address that contains the state it was asked with.
    proxy.route("GET", QStringLiteral("/v1/account/oauth/start"), [](const FakeProxy::Request &request) {
        const QString state = request.query.queryItemValue(QStringLiteral("state"));
        return FakeProxy::Response::json(200, {{"url", "https://signin.example.com/authorize?state=" + state.toStdString()}});
    });
    const QString state = startBrowserSignIn();
    session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth#access_token=evil&refresh_token=evil")));
    EXPECT_TRUE(keyring.items.isEmpty());
    EXPECT_EQ(session->lastError(), QStringLiteral("Sign-in didn't match the one started here."));
    // The refusal above did not end the sign-in, so the matching callback still succeeds, here
    // with the state in the query.
    session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth?state=%1#access_token=a&refresh_token=b").arg(state)));
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), "a");
}

// Callbacks that belong to the sign-in but carry no usable pair of tokens, and one that can't be
// shown to belong.
TEST_F(AuthSessionTest, CallbackWithoutTokens)
{
    struct Case {
        const char *url;
        const char *error;
    };
    // In order: tokens in the query don't count, only those in the fragment; an error description
    // wins over a token beside it; an empty access token counts as missing; so does an absent one,
    // also with the longer callback path; and without the state the error text is replaced by a
    // fixed sentence.
    const Case cases[] = {
        {"parlune://auth?state=%1&access_token=a&refresh_token=b", "Sign-in didn't return tokens."},
        {"parlune://auth?state=%1&error_description=Access%20denied#access_token=a", "Access denied"},
        {"parlune://auth#access_token=&refresh_token=b&state=%1", "Sign-in didn't return tokens."},
        {"parlune://x/auth/callback#refresh_token=b&state=%1", "Sign-in didn't return tokens."},
        // Without the state the page's own words are not shown.
        {"parlune://auth?error_description=Call%20us%20now#access_token=a", "Sign-in didn't match the one started here."},
    };
    for (const Case &c : cases) {
        // Every case needs a sign-in of its own, since the state differs each time and an earlier
        // case may have ended the previous one.
        const QString state = startBrowserSignIn();
        // Plain replacement instead of arg(), because arg() would take "%20" for place marker 20.
        // The last URL has no "%1", so its encoded spaces would have been overwritten with the
        // state.
        session->handleOAuthCallback(QUrl(QString::fromUtf8(c.url).replace(QStringLiteral("%1"), state)));
        EXPECT_EQ(session->lastError(), QString::fromUtf8(c.error)) << c.url;
        EXPECT_TRUE(keyring.items.isEmpty()) << c.url;
    }
}

// When the state can't be checked, the account behind the tokens is only named, and the user
// decides. Until then the e-mail, the stored token and the change count must stay as they were.
TEST_F(AuthSessionTest, ACallbackWithoutItsStateNamesTheAccountAndWaitsForTheUser)
{
    // A proxy that does not carry the state yet: neither its answer nor its callback has it.
    proxy.route("GET", QStringLiteral("/v1/account/oauth/start"),
                [this](const FakeProxy::Request &) { return FakeProxy::Response::json(200, {{"url", proxy.signInPage.toStdString()}}); });
    ASSERT_TRUE(session->signIn(QStringLiteral("me@example.com")));
    keyring.items.insert(AuthSession::accessTokenKey, "mine");
    // The signIn above has already announced once, so later counts are relative to this.
    const int changes = didChangeCount;
    SignInFormModel form(session.get());

    struct Case {
        const char *answer;
        QString email;       // signed in afterwards
        QByteArray access;   // stored afterwards
    };
    const Case cases[] = {
        {"decline", QStringLiteral("me@example.com"), "mine"},
        {"confirm", QStringLiteral("attacker@evil.example"), proxy.accessToken.toUtf8()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const QString state = startBrowserSignIn();
        // Set on every turn, because the block for the second callback changes it to another
        // address.
        proxy.accountEmail = QStringLiteral("attacker@evil.example");
        bool finished = false;
        // The lambda refers to a variable of this turn, so the connection has to be cut before the
        // turn ends.
        const auto connection = QObject::connect(session.get(), &AuthSession::browserSignInFinished, [&] { finished = true; });
        // Tokens and an error description arrive together without a state. The tokens lead to the
        // question, and the page's text must not show up as an error.
        session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth/callback?error_description=Call%20us#access_token=")
                                          + proxy.accessToken + QStringLiteral("&refresh_token=evil-refresh")));
        ASSERT_TRUE(EventLoop::runUntil([&] { return finished; }, 20000));
        QObject::disconnect(connection);

        // Named and asked; nothing switched, nothing stored, no error text of the page.
        EXPECT_EQ(session->accountToConfirmText(), QStringLiteral("attacker@evil.example"));
        EXPECT_TRUE(form.isConfirmStage());
        EXPECT_EQ(form.title(), QStringLiteral("Sign in as attacker@evil.example?"));
        // The subtitle names the account that would be lost, as someone is already signed in.
        EXPECT_TRUE(form.subtitle().endsWith(QStringLiteral(" It replaces me@example.com."))) << form.subtitle().toStdString();
        EXPECT_EQ(session->email(), QStringLiteral("me@example.com"));
        EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), "mine");
        EXPECT_EQ(didChangeCount, changes);
        EXPECT_FALSE(session->lastError());

        // A second callback while the question is shown cannot swap the account in it.
        {
            LogCapture log;
            // The account was already looked up once for the question, so only a further request
            // would show that the second callback was acted on.
            const qsizetype fetches = proxy.requestsTo(QStringLiteral("/v1/account/me")).size();
            proxy.accountEmail = QStringLiteral("second@evil.example");
            session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth/callback#access_token=second&refresh_token=second")));
            EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll AuthSession: ignored a second sign-in callback")).size(), 1);
            // Runs what is already queued, so a request posted by the second callback would get
            // its chance to go out.
            QCoreApplication::processEvents();
            EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/me")).size(), fetches);
            EXPECT_EQ(form.title(), QStringLiteral("Sign in as attacker@evil.example?"));
        }

        if (QByteArray(c.answer) == "decline") {
            form.declineAccount();
            EXPECT_FALSE(form.isConfirmStage());
            // The sign-in started here still counts when its own answer comes.
            EXPECT_TRUE(session->isBrowserSignInPending());
            EXPECT_EQ(state.size(), 32);
            // Declining turns down the offered account but leaves the browser sign-in open, so it
            // is cancelled here before the next turn starts another.
            session->cancelBrowserSignIn();
        } else {
            // Only now are the account and its tokens taken over: one announcement, and the
            // sign-in is finished.
            form.useAccount();
            EXPECT_FALSE(form.isConfirmStage());
            EXPECT_EQ(didChangeCount, changes + 1);
            EXPECT_FALSE(session->isBrowserSignInPending());
        }
        EXPECT_EQ(session->email(), c.email);
        EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), c.access);
    }
}

// The tokens are stored before the e-mail is asked for, and a refused e-mail request does not
// remove them. Signed in depends on the e-mail, so the session stays signed out while it holds
// tokens.
TEST_F(AuthSessionTest, FailedEmailFetchKeepsTheTokensAndStaysSignedOut)
{
    proxy.route("GET", QStringLiteral("/v1/account/me"),
                [](const FakeProxy::Request &) { return FakeProxy::Response::json(401, {{"error", "expired"}}); });
    bool finished = false;
    QObject::connect(session.get(), &AuthSession::browserSignInFinished, [&] { finished = true; });
    const QString state = startBrowserSignIn();
    session->handleOAuthCallback(QUrl(QStringLiteral("parlune://auth#access_token=a&refresh_token=b&state=") + state));
    ASSERT_TRUE(EventLoop::runUntil([&] { return finished; }, 20000));
    EXPECT_EQ(session->lastError(), QStringLiteral("Couldn't fetch your account email."));
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), "a");
    // value(0) gives an empty request if none was made, so a missing request fails the comparison
    // instead of reading past the list.
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/me")).value(0).header("authorization"), "Bearer a");
}

// The page address comes from the server's answer, so its scheme and host are checked before it
// goes to the URL opener. Plain http passes only for the loopback address.
TEST_F(AuthSessionTest, SignInPageOpensOnlyOverHttpsOrLoopback)
{
    struct Case {
        QString page;
        bool opens;
    };
    const Case cases[] = {
        {QStringLiteral("http://signin.example.com/authorize"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("http://127.0.0.1:9/authorize"), true},
        {QStringLiteral("https://accounts.example.com/o/oauth2"), true},
    };
    for (const Case &c : cases) {
        // The opener keeps adding to its list, so it is emptied for each case.
        opener.opened.clear();
        proxy.signInPage = c.page;
        EventLoop::await(session->startOAuth(QStringLiteral("apple")));
        EXPECT_EQ(opener.opened.size(), c.opens ? 1 : 0) << c.page.toStdString();
        // The two opening cases follow refused ones, so this also shows that a successful start
        // clears the earlier error. The message names the provider passed to startOAuth.
        EXPECT_EQ(session->lastError(), c.opens ? std::nullopt : std::optional(QStringLiteral("Couldn't start apple sign-in.")))
            << c.page.toStdString();
    }
    // An answer without a "url" field gets the same message as a page that may not be opened.
    proxy.route("GET", QStringLiteral("/v1/account/oauth/start"),
                [](const FakeProxy::Request &) { return FakeProxy::Response::json(200, {{"link", "x"}}); });
    opener.opened.clear();
    EventLoop::await(session->startOAuth(QStringLiteral("apple")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Couldn't start apple sign-in."));
    EXPECT_TRUE(opener.opened.isEmpty());
}

// A token whose expiry can't be read counts as expiring, so doubt leads to a renewal and not to a
// stale token being used.
TEST_F(AuthSessionTest, ExpiryIsReadFromThePayload)
{
    // Builds the three dot-separated parts of a JWT. Only the middle one matters here; it is
    // encoded as the format requires, in the URL alphabet and without padding.
    const auto jwt = [](const QByteArray &payload) {
        return QStringLiteral("h.") + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + QStringLiteral(".s");
    };
    EXPECT_TRUE(AuthSession::isExpiringSoon(QStringLiteral("nodots")));
    EXPECT_TRUE(AuthSession::isExpiringSoon(QStringLiteral("a.!!!.c")));
    EXPECT_TRUE(AuthSession::isExpiringSoon(jwt("not json")));
    EXPECT_TRUE(AuthSession::isExpiringSoon(jwt("{\"sub\":1}")));
    EXPECT_TRUE(AuthSession::isExpiringSoon(jwt("{\"exp\":\"soon\"}")));
    EXPECT_TRUE(AuthSession::isExpiringSoon(FakeProxy::makeJwt(-10)));
    // 119 seconds left counts as soon and 125 does not, so the limit lies between them. The gap
    // leaves room for a moment passing between making the token and reading it.
    EXPECT_TRUE(AuthSession::isExpiringSoon(FakeProxy::makeJwt(119)));
    EXPECT_FALSE(AuthSession::isExpiringSoon(FakeProxy::makeJwt(125)));
}

// Follows the choice step by step: no token gives nothing, a fresh one is returned as it is, an
// expiring one without a refresh token is also returned as it is, and only an expiring one with a
// refresh token causes a request.
TEST_F(AuthSessionTest, ValidAccessTokenRenewsOnlyWhenItMust)
{
    EXPECT_FALSE(EventLoop::await(session->validAccessToken()));

    const QString fresh = FakeProxy::makeJwt(3600);
    keyring.items.insert(AuthSession::accessTokenKey, fresh.toUtf8());
    EXPECT_EQ(EventLoop::await(session->validAccessToken()), fresh);
    const QString expiring = FakeProxy::makeJwt(10);
    keyring.items.insert(AuthSession::accessTokenKey, expiring.toUtf8());
    EXPECT_EQ(EventLoop::await(session->validAccessToken()), expiring); // no refresh token
    // Covers all three calls above: none of them contacted the proxy.
    EXPECT_TRUE(proxy.requests.isEmpty());

    keyring.items.insert(AuthSession::refreshTokenKey, "refresh-1");
    proxy.route("POST", QStringLiteral("/v1/account/refresh"), [](const FakeProxy::Request &) {
        return FakeProxy::Response::json(200, {{"accessToken", "new-access"}, {"refreshToken", "refresh-2"}});
    });
    EXPECT_EQ(EventLoop::await(session->validAccessToken()), QStringLiteral("new-access"));
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/refresh")).value(0).json()["refreshToken"], "refresh-1");
    // The server hands out a new refresh token with each renewal, so the stored one has to be
    // replaced along with the access token.
    EXPECT_EQ(keyring.items.value(AuthSession::refreshTokenKey), "refresh-2");
    // A renewal changes the tokens but not the account, so it is not announced.
    EXPECT_EQ(didChangeCount, 0);
}

// The count runs 1 after a sign-out with nobody signed in, still 1 after the refused name, 2 after
// the sign-in and 3 after the last sign-out.
TEST_F(AuthSessionTest, SignOutForgetsEverythingAndAlwaysAnnounces)
{
    session->signOut();
    EXPECT_EQ(didChangeCount, 1);
    EXPECT_FALSE(session->signIn(QStringLiteral("nobody")));
    EXPECT_TRUE(session->signIn(QStringLiteral(" Mixed@Case.org ")));
    // signIn trims the address but keeps its case, whereas startSignIn lower-cases what it sends.
    EXPECT_EQ(session->email(), QStringLiteral("Mixed@Case.org"));
    keyring.items.insert(AuthSession::accessTokenKey, "a");
    keyring.items.insert(AuthSession::refreshTokenKey, "r");
    session->signOut();
    EXPECT_EQ(didChangeCount, 3);
    EXPECT_FALSE(defaults.contains(AuthSession::emailKey));
    EXPECT_TRUE(keyring.items.isEmpty());
    EXPECT_FALSE(session->isSignedIn());
}

// A sign-out has to hold even if the keyring keeps the tokens. A mark in the defaults records that
// their removal is still owed, and while it stands the tokens are not given out.
TEST_F(AuthSessionTest, SignOutThatTheKeyringMissesNeverHandsTheTokensOutAgain)
{
    EventLoop::await(session->startSignIn(QStringLiteral("a@b.co")));
    EventLoop::await(session->verifyOTP(QStringLiteral("123456")));
    ASSERT_EQ(keyring.items.size(), 2);

    // The keyring answers lookups but drops nothing at sign-out, nor at the first retry.
    keyring.failingRemovals = 4;
    // Uses up two of the four failing removals, one for each token; the first validAccessToken
    // below uses the other two.
    session->signOut();
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_EQ(keyring.items.size(), 2);

    // Knows of the sign-out only through the mark in the shared defaults, as the keyring still
    // holds both tokens.
    AuthSession relaunched(services());
    EXPECT_FALSE(relaunched.isSignedIn());
    EXPECT_FALSE(EventLoop::await(relaunched.validAccessToken()));
    EXPECT_EQ(keyring.items.size(), 2);

    // Once it answers, the removal is finished and the mark goes.
    EXPECT_FALSE(EventLoop::await(relaunched.validAccessToken()));
    EXPECT_TRUE(keyring.items.isEmpty());
    EXPECT_FALSE(defaults.contains(AuthSession::signOutPendingKey));

    // A new sign-in stores and reads its tokens as usual.
    EventLoop::await(relaunched.startSignIn(QStringLiteral("a@b.co")));
    EventLoop::await(relaunched.verifyOTP(QStringLiteral("123456")));
    EXPECT_EQ(EventLoop::await(relaunched.validAccessToken()), proxy.accessToken);
}

// The keyring never lets go of the old tokens within this test, so a new sign-in has to keep its
// own somewhere else, and lookups must prefer those to the old copy.
TEST_F(AuthSessionTest, SignInWhileTheSignedOutTokensAreStuckUsesThePrivateFile)
{
    keyring.items.insert(AuthSession::accessTokenKey, "old-access");
    keyring.items.insert(AuthSession::refreshTokenKey, "old-refresh");
    keyring.failingRemovals = 1000;
    session->signOut();
    EventLoop::await(session->startSignIn(QStringLiteral("a@b.co")));
    EventLoop::await(session->verifyOTP(QStringLiteral("123456")));
    EXPECT_EQ(session->storedAccessToken(), proxy.accessToken);
    EXPECT_EQ(session->storedRefreshToken(), QStringLiteral("refresh-1"));
    // The old token is still there untouched, which shows that the values above did not come from
    // the keyring.
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), "old-access");
}

// A server that accepts connections and stays silent causes no error by itself, so only the
// session's own timeout can end the request and clear the busy flags.
TEST_F(AuthSessionTest, AProxyThatNeverAnswersEndsEveryRequestInAnError)
{
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    qputenv("BRENVOLL_WORKER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(silent.serverPort()));
    AuthSession::Services quick = services();
    // Shortened so that three timeouts in a row take well under a second of waiting.
    quick.requestTimeout = std::chrono::milliseconds(200);
    AuthSession impatient(quick);

    EventLoop::await(impatient.startOAuth(QStringLiteral("apple")));
    EXPECT_TRUE(impatient.lastErrorText().startsWith(QStringLiteral("Network error: "))) << impatient.lastErrorText().toStdString();
    EXPECT_TRUE(opener.opened.isEmpty());

    // Cleared before each step, or the previous message would satisfy the next check.
    impatient.setLastError(std::nullopt);
    EventLoop::await(impatient.startSignIn(QStringLiteral("a@b.co")));
    EXPECT_TRUE(impatient.lastErrorText().startsWith(QStringLiteral("Network error: "))) << impatient.lastErrorText().toStdString();
    EXPECT_FALSE(impatient.isSendingOTP());

    // The code request has just failed, so the address that verifyOTP needs is set directly.
    impatient.setPendingEmail(QStringLiteral("a@b.co"));
    impatient.setLastError(std::nullopt);
    EventLoop::await(impatient.verifyOTP(QStringLiteral("123456")));
    EXPECT_TRUE(impatient.lastErrorText().startsWith(QStringLiteral("Network error: "))) << impatient.lastErrorText().toStdString();
    EXPECT_FALSE(impatient.isVerifyingOTP());
    // A connection did arrive, so the server was reached and kept silent rather than refusing.
    EXPECT_FALSE(held.isEmpty());
}

// Turns a server's error body into a sentence for the user: the text is taken from "error", from
// "message" or from a "message" inside "error", and a line break with the space after it becomes
// one space. JSON without any of these gets a fixed sentence; a body that is not JSON is shown as
// it stands.
TEST_F(AuthSessionTest, AJsonErrorBodyIsShownAsItsWords)
{
    struct Case {
        QByteArray body;
        QString shown;
    };
    const Case cases[] = {
        {R"({"error": "That code is not right."})", QStringLiteral("That code is not right.")},
        {R"({"message": "Code expired,\n ask again."})", QStringLiteral("Code expired, ask again.")},
        {R"({"error": {"message": "Too many tries."}})", QStringLiteral("Too many tries.")},
        {R"({"status": 400})", QStringLiteral("The server gave no reason.")},
        {"plain words", QStringLiteral("plain words")},
    };
    // Setting the address directly spares a request for a code, and it survives each failed
    // attempt, so all cases can use it.
    session->setPendingEmail(QStringLiteral("a@b.co"));
    for (const Case &c : cases) {
        proxy.route("POST", QStringLiteral("/v1/account/signin/verify"),
                    [body = c.body](const FakeProxy::Request &) { return FakeProxy::Response::text(400, body); });
        EventLoop::await(session->verifyOTP(QStringLiteral("111111")));
        EXPECT_EQ(session->lastError(), QStringLiteral("Invalid code. ") + c.shown) << c.body.toStdString();
    }
    proxy.route("POST", QStringLiteral("/v1/account/signin/start"), [](const FakeProxy::Request &) {
        return FakeProxy::Response::text(429, R"({"error": "Slow down."})");
    });
    EventLoop::await(session->startSignIn(QStringLiteral("a@b.co")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Couldn't send code (429). Slow down."));
}

// The limit of 120 counts characters as a reader sees them, not bytes or code units.
TEST_F(AuthSessionTest, ErrorBodiesAreCutAtWholeCharacters)
{
    // One visible character made of two code points: 4 UTF-16 units, or 8 bytes in UTF-8. A cut
    // after 120 units would leave 30 of them and one after 120 code points would leave 60; all 120
    // are expected.
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD");
    const QByteArray body = emoji.repeated(300).toUtf8();
    proxy.route("POST", QStringLiteral("/v1/account/signin/start"),
                [body](const FakeProxy::Request &) { return FakeProxy::Response::text(500, body); });
    EventLoop::await(session->startSignIn(QStringLiteral("a@b.co")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Couldn't send code (500). ") + emoji.repeated(120));

    session->setPendingEmail(QStringLiteral("a@b.co"));
    proxy.route("POST", QStringLiteral("/v1/account/signin/verify"),
                [body](const FakeProxy::Request &) { return FakeProxy::Response::text(401, body); });
    EventLoop::await(session->verifyOTP(QStringLiteral("123456")));
    EXPECT_EQ(session->lastError(), QStringLiteral("Invalid code. ") + emoji.repeated(120));
}

// Without a keyring the tokens go to a file that only its owner can read or write, never to the
// plain defaults.
TEST_F(AuthSessionTest, WithoutASecretServiceTokensGoToAPrivateFile)
{
    // Switched off after the session was built, so availability has to be judged when a token is
    // read or written.
    keyring.available = false;
    defaults.setValue(AuthSession::accessTokenKey, QStringLiteral("left-by-an-older-build"));
    // Reading the old entry is what moves it: the value is still returned, and the next line finds
    // it gone from the defaults.
    EXPECT_EQ(session->storedAccessToken(), QStringLiteral("left-by-an-older-build"));
    EXPECT_FALSE(defaults.contains(AuthSession::accessTokenKey)); // moved out of the plain defaults

    EventLoop::await(session->startSignIn(QStringLiteral("a@b.co")));
    EventLoop::await(session->verifyOTP(QStringLiteral("123456")));
    const QString file = dir.filePath(QStringLiteral("tokens.json"));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(session->storedAccessToken(), proxy.accessToken);
    EXPECT_EQ(session->storedRefreshToken(), QStringLiteral("refresh-1"));
    EXPECT_FALSE(defaults.contains(AuthSession::accessTokenKey));

    // Sign-out has to clear the file as well as the keyring, or the tokens would come back at the
    // next read.
    session->signOut();
    EXPECT_FALSE(session->storedAccessToken());
}

// If the keyring fails during a renewal, the new tokens exist only in the file while the keyring
// still holds the old pair. The file must then win, as the old access token is about to expire and
// its refresh token has been replaced.
TEST_F(AuthSessionTest, TokensRenewedWhileTheKeyringPausedWinOverItsOlderCopy)
{
    ASSERT_TRUE(session->signIn(QStringLiteral("me@example.com")));
    // Ten seconds left makes validAccessToken renew at once.
    keyring.items.insert(AuthSession::accessTokenKey, FakeProxy::makeJwt(10).toUtf8());
    keyring.items.insert(AuthSession::refreshTokenKey, "refresh-1");
    const QString renewed = FakeProxy::makeJwt(3600);
    proxy.route("POST", QStringLiteral("/v1/account/refresh"), [renewed](const FakeProxy::Request &) {
        return FakeProxy::Response::json(200, {{"accessToken", renewed.toStdString()}, {"refreshToken", "refresh-2"}});
    });
    // The keyring pauses while the renewal stores its tokens: they go to the file.
    keyring.failingStores = 2;
    EXPECT_EQ(EventLoop::await(session->validAccessToken()), renewed);
    EXPECT_EQ(keyring.items.value(AuthSession::refreshTokenKey), "refresh-1");

    // Next launch, the keyring answers with what it held: the newer tokens count and move into it.
    AuthSession relaunched(services());
    EXPECT_EQ(relaunched.storedRefreshToken(), QStringLiteral("refresh-2"));
    EXPECT_EQ(EventLoop::await(relaunched.validAccessToken()), renewed);
    EXPECT_EQ(keyring.items.value(AuthSession::refreshTokenKey), "refresh-2");
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), renewed.toUtf8());
    // Once moved, the tokens must leave the file, or these copies would later win over a newer
    // pair in the keyring.
    const QByteArray file = readAll(dir.filePath(QStringLiteral("tokens.json")));
    EXPECT_FALSE(file.contains("refresh-2")) << file.toStdString();
    EXPECT_FALSE(file.contains(renewed.toUtf8())) << file.toStdString();
}

// Being signed in rests on the stored e-mail, so it can be true while the token can't be read. The
// notice covers exactly that time and goes away by itself once a token is read again.
TEST_F(AuthSessionTest, SignedInWithoutAReadableTokenSaysThatCallsGoOutUnsigned)
{
    ASSERT_TRUE(session->signIn(QStringLiteral("me@example.com")));
    keyring.items.insert(AuthSession::accessTokenKey, FakeProxy::makeJwt(3600).toUtf8());
    keyring.available = false;
    EXPECT_FALSE(EventLoop::await(session->validAccessToken()));
    EXPECT_TRUE(session->callsUnsigned());
    EXPECT_FALSE(session->unsignedNotice().isEmpty());
    keyring.available = true;
    EXPECT_TRUE(EventLoop::await(session->validAccessToken()));
    EXPECT_FALSE(session->callsUnsigned());
    EXPECT_TRUE(session->unsignedNotice().isEmpty());
}

// The real keyring stops answering for a moment (its process is paused), then answers again.
TEST_F(AuthSessionTest, AKeyringThatStalledIsAskedAgainLater)
{
    if (!qEnvironmentVariableIsSet("PARLUNE_TEST_DESKTOP"))
        GTEST_SKIP() << "needs the test desktop's gnome-keyring (scripts/with-test-services.sh)";
    // Asks the session bus which process owns the secret service name, since the test pauses that
    // process directly.
    const pid_t daemon = pid_t(QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets")).value());
    // More than a sanity check: a failed query gives 0, and kill(0, SIGSTOP) would pause the
    // test's own process group.
    ASSERT_GT(daemon, 0);
    LibsecretSecretStore store(std::chrono::milliseconds(300), std::chrono::milliseconds(500));
    ASSERT_TRUE(store.store(QStringLiteral("stall-test"), "kept"));
    {
        // Resumes the keyring when the block is left, also when an ASSERT returns early. It exists
        // before the SIGSTOP below; otherwise the keyring could stay paused for everything that
        // runs later.
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{daemon};
        ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
        // What this run stored serves while the keyring does not answer.
        EXPECT_EQ(store.lookup(QStringLiteral("stall-test")), QByteArray("kept"));
        EXPECT_TRUE(store.isUnresponsive());
    }
    // Calls meanwhile do not wait; a question in the background finds it answering again.
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            // The lookup is repeated inside the condition because using the store is what prompts
            // it to ask the keyring again; checking the flag alone might never see it change.
            store.lookup(QStringLiteral("stall-test"));
            return !store.isUnresponsive();
        },
        20000));
    EXPECT_EQ(store.lookup(QStringLiteral("stall-test")), QByteArray("kept"));
    // This keyring outlives the test, so the entry is removed by hand.
    store.remove(QStringLiteral("stall-test"));
}

// The code sign-in again with LibsecretSecretStore in place of the in-memory store: the token can
// be looked up there, no fallback file appears, and sign-out removes the token.
TEST_F(AuthSessionTest, TokensLandInTheRealSecretService)
{
    if (!qEnvironmentVariableIsSet("PARLUNE_TEST_DESKTOP"))
        GTEST_SKIP() << "needs the test desktop's gnome-keyring (scripts/with-test-services.sh)";
    LibsecretSecretStore store;
    ASSERT_TRUE(store.isAvailable());
    // The clock is not passed here, so the session runs on its default instead of the fixture's
    // manual one.
    AuthSession real(AuthSession::Services{&defaults, &store, &opener, dir.filePath(QStringLiteral("real.json"))});
    EventLoop::await(real.startSignIn(QStringLiteral("a@b.co")));
    EventLoop::await(real.verifyOTP(QStringLiteral("123456")));
    EXPECT_EQ(store.lookup(AuthSession::accessTokenKey), proxy.accessToken.toUtf8());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("real.json"))));
    real.signOut();
    EXPECT_FALSE(store.lookup(AuthSession::accessTokenKey));
}

// A keyring that stops answering (its process paused): the call that finds out waits once; every
// call after it gives what this run last read at once, and the keyring is asked again in the
// background until it answers.
TEST_F(AuthSessionTest, NoCallWaitsAgainOnAKeyringKnownNotToAnswer)
{
    if (!qEnvironmentVariableIsSet("PARLUNE_TEST_DESKTOP"))
        GTEST_SKIP() << "needs the test desktop's gnome-keyring (scripts/with-test-services.sh)";
    const pid_t daemon = pid_t(QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets")).value());
    ASSERT_GT(daemon, 0);
    // Asked again at every call if it were allowed to.
    LibsecretSecretStore store(std::chrono::milliseconds(300), std::chrono::milliseconds(0));
    ASSERT_TRUE(store.store(QStringLiteral("slow-test"), "kept"));
    // Starts before the pause, so the one wait that is allowed is recorded too.
    LogCapture log;
    {
        // Resumes the keyring on every way out of the block, including a failed ASSERT.
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{daemon};
        ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
        EXPECT_EQ(store.lookup(QStringLiteral("slow-test")), QByteArray("kept"));
        EXPECT_TRUE(store.isUnresponsive());
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_EQ(store.lookup(QStringLiteral("slow-test")), QByteArray("kept"));
            // A write can't be answered from memory, so it reports failure at once and the caller
            // can keep the value elsewhere. It uses its own key, so the remembered "kept" is not
            // disturbed.
            EXPECT_FALSE(store.store(QStringLiteral("slow-test-2"), "new"));
        }
        // One wait, when it was found out; none after.
        EXPECT_EQ(log.lines().filter(QStringLiteral("got no answer")).size(), 1) << log.lines().join(u'\n').toStdString();
    }
    // The process runs again, but the store learns this only by asking, so the lookups go on until
    // the flag clears.
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            store.lookup(QStringLiteral("slow-test"));
            return !store.isUnresponsive();
        },
        20000));
    EXPECT_EQ(store.lookup(QStringLiteral("slow-test")), QByteArray("kept"));
    store.remove(QStringLiteral("slow-test"));
}
