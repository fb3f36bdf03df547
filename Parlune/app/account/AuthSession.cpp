/*
 * Signs the user in by emailed code or through the browser, keeps the access and refresh tokens,
 * and hands out an access token that is renewed shortly before it expires. Requests run as
 * coroutines through send(), and the flows that wait on it check afterwards that the session still
 * exists. Tokens go to the keyring, with a private file as the fallback; a write time for each
 * copy decides which one counts. A sign-out the keyring missed stays marked and is retried before
 * the next token read or write. Changes are announced by the setters' signals and the didChange
 * notification.
 */
#include "app/account/AuthSession.h"

#include "app/AppBundleConfiguration.h"
#include "app/cloud/Endpoints.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SecureUrl.h"
#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <limits>

PARLUNE_LOGGING_CATEGORY(lcAuthSession, "AuthSession")

namespace {
QString bodyText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? QStringLiteral("?") : text;
}

// What an error body says to a person: the message of a JSON error ({"error": …} or
// {"message": …}), else the body's text; cut at whole characters.
QString errorBodyWords(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        // Tried in this order, and a blank string does not count: {"error": " ", "message": "Try
        // later"} gives "Try later". A nested {"error": {"message": "Busy"}} gives "Busy". An
        // object with none of these falls through to a fixed sentence, which keeps raw JSON away
        // from the user.
        for (const char *key : {"error", "message", "error_description"}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isString() && !value.toString().trimmed().isEmpty())
                return Graphemes::left(value.toString().simplified(), 120);
            if (value.isObject() && value.toObject().value(QLatin1String("message")).isString())
                return Graphemes::left(value.toObject().value(QLatin1String("message")).toString().simplified(), 120);
        }
        return QStringLiteral("The server gave no reason.");
    }
    return Graphemes::left(bodyText(bytes), 120);
}

// Percent-decoding that fails (keeps the text) on a malformed escape or bytes that are not UTF-8.
QString percentDecodedOrSame(const QString &text)
{
    const QByteArray raw = text.toUtf8();
    // The escapes are checked first because fromPercentEncoding does not report malformed ones.
    // For "ab%4" the percent sign is at 2 and 2 + 2 reaches the size 4, so the text comes back
    // unchanged; "%41" passes and becomes "A"; "%FF" passes here but is not UTF-8, so it too stays
    // as it was.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != '%')
            continue;
        if (i + 2 >= raw.size() || !isxdigit(uchar(raw.at(i + 1))) || !isxdigit(uchar(raw.at(i + 2))))
            return text;
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(QByteArray::fromPercentEncoding(raw));
    return decoder.hasError() ? text : decoded;
}

} // namespace

AuthSession &AuthSession::shared()
{
    // Built on first use and not deleted here, so static destruction at exit does not touch it.
    // The empty Services make the accessors below fall back to the process-wide defaults, secret
    // store and clock.
    static AuthSession *instance = new AuthSession(Services{});
    return *instance;
}

AuthSession::AuthSession(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_network(new QNetworkAccessManager(this))
{
    // Every account request, the browser start included: a proxy that never answers must end
    // in an error rather than a sign-in that waits for ever.
    m_network->setTransferTimeout(int(m_services.requestTimeout.count()));
    if (m_services.tokenFilePath.isEmpty())
        m_services.tokenFilePath = AppPaths::configDir() + QStringLiteral("/auth-tokens.json");
    m_email = defaults().string(emailKey);
}

AuthSession::~AuthSession() = default;

UserDefaults &AuthSession::defaults() const
{
    return m_services.defaults ? *m_services.defaults : UserDefaults::standard();
}

SecretStore &AuthSession::secrets() const
{
    return m_services.secrets ? *m_services.secrets : SecretStore::shared();
}

const Clock &AuthSession::clock() const
{
    return m_services.clock ? *m_services.clock : Clock::system();
}

// --- token storage -------------------------------------------------------------------------

namespace {
// When each copy of a token was written: the file keeps its own beside the token, the defaults
// the keyring's (a time is no secret).
std::string fileTimeKey(const QString &key)
{
    return (key + QStringLiteral(".writtenAt")).toStdString();
}

QString keyringTimeKey(const QString &key)
{
    return key + QStringLiteral(".keyringWrittenAt");
}
} // namespace

// Gives the token with its write time, or nothing when the file, the key or a string value is
// missing. A token without a time counts as infinitely new, so it wins over a keyring copy of
// whatever age until readToken() moves it.
std::optional<AuthSession::FileToken> AuthSession::fileToken(const QString &key) const
{
    const auto document = JsonFile::read(m_services.tokenFilePath);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto it = document->find(key.toStdString());
    if (it == document->end() || !it->is_string())
        return std::nullopt;
    const auto time = document->find(fileTimeKey(key));
    // A copy from before the times were kept: the file only ever held what the keyring missed.
    const double writtenAt = time != document->end() && time->is_number() ? time->get<double>() : std::numeric_limits<double>::infinity();
    return FileToken{QString::fromStdString(it->get<std::string>()), writtenAt};
}

void AuthSession::eraseFileToken(const QString &key)
{
    if (!QFile::exists(m_services.tokenFilePath))
        return;
    // An unreadable file becomes an empty object, from which nothing is erased, so nothing is
    // written back over it. The sum runs both erasures, where || would skip the time once the
    // token was found.
    auto document = JsonFile::read(m_services.tokenFilePath).value_or(nlohmann::ordered_json::object());
    if (document.is_object() && document.erase(key.toStdString()) + document.erase(fileTimeKey(key)) > 0)
        JsonFile::write(m_services.tokenFilePath, document, JsonFile::Style::Compact);
}

// Picks between the two copies by write time. With the keyring's at 1000 and the file's at 2000,
// the file wins and its value is moved into the keyring; with the times reversed, the keyring is
// asked first and the file serves only if it gives nothing. A keyring with no recorded time counts
// as 0, so a file copy then wins.
std::optional<QString> AuthSession::readToken(const QString &key)
{
    // While signed-out tokens may still sit in the keyring this is false and the keyring is not
    // read; tokens of a newer sign-in are then found in the file.
    const bool keyringUsable = finishPendingSignOut();
    const std::optional<FileToken> file = fileToken(key);
    const double keyringWrittenAt = defaults().number(keyringTimeKey(key)).value_or(0);
    // One copy counts, the newest: a keyring that stalled during a renewal still holds the
    // tokens that renewal replaced.
    if (file && file->writtenAt >= keyringWrittenAt) {
        if (keyringUsable && secrets().store(key, file->value.toUtf8())) {
            defaults().setValue(keyringTimeKey(key), double(clock().now().toMSecsSinceEpoch()));
            eraseFileToken(key);
            Log::line(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: the keyring holds the sign-in tokens again"));
        }
        noteTokenRead(true);
        return file->value;
    }
    if (keyringUsable) {
        if (const std::optional<QByteArray> stored = secrets().lookup(key)) {
            noteTokenRead(true);
            return QString::fromUtf8(*stored);
        }
    }
    if (file) {
        noteTokenRead(true);
        return file->value;
    }
    // Tokens left in the plain defaults by an older build move to the keyring on first read.
    if (const std::optional<QString> legacy = defaults().string(key)) {
        writeToken(key, *legacy);
        defaults().remove(key);
        return legacy;
    }
    noteTokenRead(false);
    return std::nullopt;
}

// Stores the token in the keyring if it accepts it, else in the file. The fallback leaves the
// keyring's recorded time as it was, so the file's newer time makes readToken() prefer it over the
// old keyring value.
void AuthSession::writeToken(const QString &key, const QString &value)
{
    const double now = double(clock().now().toMSecsSinceEpoch());
    // The keyring takes new tokens only once the signed-out ones are gone from it.
    if (finishPendingSignOut() && secrets().store(key, value.toUtf8())) {
        defaults().setValue(keyringTimeKey(key), now);
        // A copy left in the fallback file would be stale.
        eraseFileToken(key);
        return;
    }
    if (!m_warnedAboutFile) {
        m_warnedAboutFile = true;
        Log::warning(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: no Secret Service answered; "
                                                     "sign-in tokens are kept in a private file instead"));
    }
    auto document = JsonFile::read(m_services.tokenFilePath).value_or(nlohmann::ordered_json::object());
    if (!document.is_object())
        document = nlohmann::ordered_json::object();
    document[key.toStdString()] = value.toStdString();
    document[fileTimeKey(key)] = now;
    JsonFile::write(m_services.tokenFilePath, document, JsonFile::Style::Compact);
    AppPaths::makePrivateFile(m_services.tokenFilePath);
}

// Clears the file and the plain defaults only. The keyring copy is left to finishPendingSignOut(),
// so a caller must set signOutPendingKey, as signOut() does, or the keyring token would be read
// again.
void AuthSession::removeToken(const QString &key)
{
    eraseFileToken(key);
    defaults().remove(key);
}

// Turns the results of token reads into one flag and signals only when it flips, so a run of
// failed reads logs a single warning. A later successful read clears the flag.
void AuthSession::noteTokenRead(bool found)
{
    // Signed in without a token to show: every proxy call goes out unsigned, and the user hears why.
    const bool unsigned_ = !found && isSignedIn();
    if (unsigned_ == m_callsUnsigned)
        return;
    m_callsUnsigned = unsigned_;
    if (unsigned_)
        Log::warning(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: signed in, but no sign-in token could be read; "
                                                     "requests go out unsigned"));
    Q_EMIT callsUnsignedChanged();
}

// True means that the keyring may be used: no sign-out is pending, or it has just been completed.
// The mark is removed only after both removals succeed, so a partial success is repeated in full
// on the next call.
bool AuthSession::finishPendingSignOut()
{
    if (!defaults().boolValue(signOutPendingKey))
        return true;
    // Both removals run before either result is tested, so a failure on the access token does not
    // leave the refresh token untried.
    const bool accessGone = secrets().remove(accessTokenKey);
    const bool refreshGone = secrets().remove(refreshTokenKey);
    if (!accessGone || !refreshGone)
        return false;
    defaults().remove(signOutPendingKey);
    Log::line(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: the signed-out tokens are gone from the keyring"));
    return true;
}

// --- published state -----------------------------------------------------------------------

void AuthSession::setEmail(std::optional<QString> value)
{
    if (m_email == value)
        return;
    m_email = std::move(value);
    Q_EMIT emailChanged();
}

void AuthSession::setLastError(std::optional<QString> value)
{
    if (m_lastError == value)
        return;
    m_lastError = std::move(value);
    Q_EMIT lastErrorChanged();
}

void AuthSession::setPendingEmail(std::optional<QString> value)
{
    if (m_pendingEmail == value)
        return;
    m_pendingEmail = std::move(value);
    Q_EMIT pendingEmailChanged();
}

void AuthSession::setSendingOTP(bool value)
{
    if (m_isSendingOTP == value)
        return;
    m_isSendingOTP = value;
    Q_EMIT isSendingOTPChanged();
}

void AuthSession::setVerifyingOTP(bool value)
{
    if (m_isVerifyingOTP == value)
        return;
    m_isVerifyingOTP = value;
    Q_EMIT isVerifyingOTPChanged();
}

// --- network -------------------------------------------------------------------------------

QCoro::Task<AuthSession::HttpResult> AuthSession::send(QNetworkRequest request, QByteArray verb, QByteArray body)
{
    QNetworkReply *reply = m_network->sendCustomRequest(request, verb, body);
    // Sets no limit of its own: the transfer timeout given to the network manager in the
    // constructor ends a stalled request.
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    HttpResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        result.status = status.toInt();
        result.body = reply->readAll();
    } else if (reply->error() != QNetworkReply::NoError) {
        result.transportFailed = true;
        result.errorString = reply->errorString();
    }
    reply->deleteLater();
    co_return result;
}

QCoro::Task<void> AuthSession::startSignIn(QString emailArgument)
{
    const QString normalised = AppBundleConfiguration::trimWhitespaceAndNewlines(emailArgument).toLower();
    if (normalised.isEmpty() || !normalised.contains(u'@') || !normalised.contains(u'.')) {
        setLastError(QStringLiteral("Enter a valid email."));
        co_return;
    }
    setLastError(std::nullopt);
    setSendingOTP(true);
    QNetworkRequest request(Endpoints::url(QStringLiteral("v1/account/signin/start")));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-brenvoll-device-id", Endpoints::deviceId().toUtf8());
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), normalised}}).toJson(QJsonDocument::Compact);
    // Guards the wait: the session may be destroyed while the request runs, and then no member may
    // be touched. The text needed afterwards lives in the coroutine's own frame.
    QPointer<AuthSession> self(this);
    const HttpResult result = co_await send(request, "POST", body);
    if (!self)
        co_return;
    if (result.transportFailed)
        setLastError(QStringLiteral("Network error: ") + result.errorString);
    else if (result.status < 0)
        setLastError(QStringLiteral("No response from server."));
    else if (result.status == 200)
        setPendingEmail(normalised);
    else
        setLastError(QStringLiteral("Couldn't send code (%1). ").arg(result.status) + errorBodyWords(result.body));
    setSendingOTP(false);
}

// A refused code or a failed request keeps the pending address, so the user can enter another code
// without asking for a new mail.
QCoro::Task<void> AuthSession::verifyOTP(QString code)
{
    if (!m_pendingEmail) {
        setLastError(QStringLiteral("Start sign-in first."));
        co_return;
    }
    const QString trimmedCode = AppBundleConfiguration::trimWhitespaceAndNewlines(code);
    if (trimmedCode.isEmpty()) {
        setLastError(QStringLiteral("Enter the 6-digit code."));
        co_return;
    }
    setLastError(std::nullopt);
    setVerifyingOTP(true);
    QNetworkRequest request(Endpoints::url(QStringLiteral("v1/account/signin/verify")));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-brenvoll-device-id", Endpoints::deviceId().toUtf8());
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), *m_pendingEmail},
                                                      {QStringLiteral("token"), trimmedCode}})
                                .toJson(QJsonDocument::Compact);
    QPointer<AuthSession> self(this);
    const HttpResult result = co_await send(request, "POST", body);
    if (!self)
        co_return;
    if (result.transportFailed) {
        setLastError(QStringLiteral("Network error: ") + result.errorString);
    } else if (result.status < 0) {
        setLastError(QStringLiteral("No response from server."));
    } else if (result.status == 200) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(result.body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            setLastError(QStringLiteral("Network error: ") + parseError.errorString());
        } else {
            const QJsonObject object = document.object();
            const QJsonValue access = object.value(QStringLiteral("accessToken"));
            const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
            const QJsonValue mail = object.value(QStringLiteral("email"));
            // Nothing is stored unless all three strings are present, so an incomplete answer
            // leaves the earlier account as it was.
            if (document.isObject() && access.isString() && refresh.isString() && mail.isString()) {
                defaults().setValue(emailKey, mail.toString());
                writeToken(accessTokenKey, access.toString());
                writeToken(refreshTokenKey, refresh.toString());
                setEmail(mail.toString());
                setPendingEmail(std::nullopt);
                // Closes a browser sign-in still waiting, whose late callback could otherwise
                // replace the account just signed in. The notification comes last, when the
                // address and tokens are already in place for its observers.
                cancelBrowserSignIn();
                NotificationCenter::defaultCenter().post(didChange);
            } else {
                setLastError(QStringLiteral("Bad server response."));
            }
        }
    } else {
        // The status is for the log; the user reads the server's own words.
        Log::line(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: the code was refused (%1)").arg(result.status));
        setLastError(QStringLiteral("Invalid code. ") + errorBodyWords(result.body));
    }
    setVerifyingOTP(false);
}

// Asks the proxy for the provider's sign-in page and opens it. The pending fields are set only
// once a usable page has come back, so a failed start leaves an earlier browser sign-in waiting; a
// successful one replaces its state, and a callback carrying the old state is then refused.
QCoro::Task<void> AuthSession::startOAuth(QString provider)
{
    setLastError(std::nullopt);
    // A random value that every callback must carry back: the proxy gets it with the start call.
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    // Each half is padded to 16 hex digits, so the state has 32 characters whatever the values:
    // 0xab becomes fourteen zeros and "ab".
    const QString state = QString::number(a, 16).rightJustified(16, u'0') + QString::number(b, 16).rightJustified(16, u'0');
    QUrl url = Endpoints::url(QStringLiteral("v1/account/oauth/start"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), provider);
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    QPointer<AuthSession> self(this);
    const HttpResult result = co_await send(QNetworkRequest(url), "GET", {});
    if (!self)
        co_return;
    if (result.transportFailed) {
        setLastError(QStringLiteral("Network error: ") + result.errorString);
        co_return;
    }
    if (result.status == 200) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(result.body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            setLastError(QStringLiteral("Network error: ") + parseError.errorString());
            co_return;
        }
        const QJsonValue value = document.object().value(QStringLiteral("url"));
        const QUrl signInUrl(value.toString(), QUrl::StrictMode);
        if (value.isString() && SecureUrl::isHttpsOrLoopbackHttp(signInUrl)) {
            m_oauthState = state;
            m_oauthPending = true;
            m_oauthAnswered = false;
            m_oauthStartedMs = clock().monotonicMs();
            // Remembers whether the state came back in the proxy's answer or in the page's query.
            // If it did, handleOAuthCallback() refuses a callback that comes without one.
            m_oauthStateEchoed = document.object().value(QStringLiteral("state")).toString() == state
                || QUrlQuery(signInUrl).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == state;
            presentOAuth(signInUrl);
            co_return;
        }
        if (value.isString() && signInUrl.isValid())
            Log::warning(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: refused a sign-in page that is not https"));
    }
    setLastError(QStringLiteral("Couldn't start ") + provider + QStringLiteral(" sign-in."));
}

void AuthSession::presentOAuth(const QUrl &url)
{
    if (beforeOpeningBrowser)
        beforeOpeningBrowser();
    UrlOpener &opener = m_services.urlOpener ? *m_services.urlOpener : UrlOpener::shared();
    opener.openUrl(url);
    setLastError(std::nullopt);
}

bool AuthSession::isBrowserSignInPending() const
{
    // Measured on the monotonic clock, so setting the system time neither prolongs nor ends the
    // wait. At exactly browserSignInLifetimeMs it is over.
    return m_oauthPending && clock().monotonicMs() - m_oauthStartedMs < browserSignInLifetimeMs;
}

// Resets the whole browser sign-in at once, the account waiting for confirmation included. A
// callback that arrives later finds nothing pending and is ignored.
void AuthSession::cancelBrowserSignIn()
{
    m_oauthPending = false;
    m_oauthAnswered = false;
    m_oauthState.clear();
    m_oauthStateEchoed = false;
    setUnconfirmed(std::nullopt);
}

void AuthSession::setUnconfirmed(std::optional<UnconfirmedAccount> value)
{
    const QString before = accountToConfirmText();
    m_unconfirmed = std::move(value);
    if (accountToConfirmText() != before)
        Q_EMIT accountToConfirmChanged();
}

void AuthSession::confirmAccount()
{
    if (!m_unconfirmed)
        return;
    // A copy, not a reference: cancelBrowserSignIn() clears m_unconfirmed before the tokens are
    // written.
    const UnconfirmedAccount account = *m_unconfirmed;
    cancelBrowserSignIn();
    writeToken(accessTokenKey, account.accessToken);
    writeToken(refreshTokenKey, account.refreshToken);
    defaults().setValue(emailKey, account.email);
    setEmail(account.email);
    setLastError(std::nullopt);
    NotificationCenter::defaultCenter().post(didChange);
}

// m_oauthAnswered stays set, so a further callback without a state is still ignored after the
// refusal; one with the matching state is accepted.
void AuthSession::declineAccount()
{
    // The browser sign-in started here may still come back with its own state.
    setUnconfirmed(std::nullopt);
}

// Takes one of three ways once a sign-in is pending. A matching state stores the tokens and
// fetches the address. A wrong state, or a missing one when m_oauthStateEchoed is set, is refused
// with the sign-in left pending. A missing state otherwise leads to fetchAccountToConfirm(), and
// nothing is stored until the user agrees.
void AuthSession::handleOAuthCallback(const QUrl &url)
{
    // Only the answer to a browser sign-in started here counts: any web page can open a
    // parlune:// link, and an unsolicited callback would sign the user into someone else's
    // account. Nor is its error text shown: it is the page's, not the proxy's.
    if (!isBrowserSignInPending()) {
        cancelBrowserSignIn();
        Log::warning(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: ignored a sign-in callback nobody asked for"));
        return;
    }
    const QString fragment = url.fragment(QUrl::FullyDecoded);
    QHash<QString, QString> pairs;
    for (const QString &piece : fragment.split(u'&', Qt::SkipEmptyParts)) {
        // Leading equals signs are skipped and the first one after the key splits the piece:
        // "==a=b=c" gives key "a" and value "b=c". Pieces without a key or value are dropped, and
        // a repeated key keeps its last value.
        qsizetype keyStart = 0;
        while (keyStart < piece.size() && piece.at(keyStart) == u'=')
            ++keyStart;
        const qsizetype eq = piece.indexOf(u'=', keyStart);
        if (eq < 0)
            continue;
        const QString key = piece.mid(keyStart, eq - keyStart);
        const QString value = piece.mid(eq + 1);
        if (key.isEmpty() || value.isEmpty())
            continue;
        pairs.insert(key, percentDecodedOrSame(value));
    }
    const QUrlQuery query(url);
    const QString echoedState = pairs.contains(QStringLiteral("state"))
        ? pairs.value(QStringLiteral("state"))
        : query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // Any web page can open a parlune:// link while a sign-in waits: only the state sent with the
    // start proves the callback is the answer to it.
    const bool verified = !echoedState.isEmpty() && echoedState == m_oauthState;
    if (!verified && (!echoedState.isEmpty() || m_oauthStateEchoed)) {
        Log::warning(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: ignored a sign-in callback for another sign-in"));
        setLastError(QStringLiteral("Sign-in didn't match the one started here."));
        return;
    }
    const auto access = pairs.constFind(QStringLiteral("access_token"));
    const auto refresh = pairs.constFind(QStringLiteral("refresh_token"));
    const bool hasTokens = access != pairs.cend() && refresh != pairs.cend();
    if (!verified) {
        // One sign-in, one answer: a second callback would put another account in the question
        // the user is reading.
        if (m_oauthAnswered) {
            Log::warning(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: ignored a second sign-in callback for the same sign-in"));
            return;
        }
        m_oauthAnswered = true;
        // A proxy that does not carry the state yet: the account is named and the user decides.
        Log::warning(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: a sign-in callback without its state waits for the user"));
        if (hasTokens)
            fetchAccountToConfirm(*access, *refresh);
        else
            setLastError(QStringLiteral("Sign-in didn't return tokens.")); // its error text is the page's, not shown
        return;
    }
    cancelBrowserSignIn();
    if (hasTokens) {
        writeToken(accessTokenKey, *access);
        writeToken(refreshTokenKey, *refresh);
        fetchUserEmail(*access);
        return;
    }
    const QString description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
    if (!description.isEmpty()) {
        setLastError(description);
        return;
    }
    setLastError(QStringLiteral("Sign-in didn't return tokens."));
}

QCoro::Task<AuthSession::HttpResult> AuthSession::fetchAccount(QString accessToken)
{
    QNetworkRequest request(Endpoints::url(QStringLiteral("v1/account/me")));
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    co_return co_await send(request, "GET", {});
}

QCoro::Task<void> AuthSession::fetchAccountToConfirm(QString accessToken, QString refreshToken)
{
    QPointer<AuthSession> self(this);
    const HttpResult result = co_await fetchAccount(accessToken);
    if (!self)
        co_return;
    if (result.transportFailed) {
        setLastError(QStringLiteral("Network error: ") + result.errorString);
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(result.body);
        const QJsonValue mail = document.object().value(QStringLiteral("email"));
        // The pending check runs again after the wait: a cancelled or expired sign-in must not
        // bring up the question. An empty address is refused too, as the user would have nothing
        // to decide on.
        if (result.status == 200 && document.isObject() && mail.isString() && !mail.toString().isEmpty() && isBrowserSignInPending()) {
            setLastError(std::nullopt);
            setUnconfirmed(UnconfirmedAccount{mail.toString(), accessToken, refreshToken});
        } else {
            setLastError(QStringLiteral("Couldn't fetch your account email."));
        }
    }
    Q_EMIT browserSignInFinished();
}

// The tokens are already stored by now; the address completes the sign-in, and didChange is posted
// only when it arrives.
QCoro::Task<void> AuthSession::fetchUserEmail(QString accessToken)
{
    QPointer<AuthSession> self(this);
    const HttpResult result = co_await fetchAccount(accessToken);
    if (!self)
        co_return;
    if (result.transportFailed) {
        setLastError(QStringLiteral("Network error: ") + result.errorString);
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(result.body, &parseError);
        const QJsonValue mail = document.object().value(QStringLiteral("email"));
        if (parseError.error != QJsonParseError::NoError) {
            setLastError(QStringLiteral("Network error: ") + parseError.errorString());
        } else if (document.isObject() && mail.isString()) {
            defaults().setValue(emailKey, mail.toString());
            setEmail(mail.toString());
            NotificationCenter::defaultCenter().post(didChange);
        } else {
            setLastError(QStringLiteral("Couldn't fetch your account email."));
        }
    }
    Q_EMIT browserSignInFinished();
}

// Records an address without a request and without tokens, so a token read afterwards may find
// none and raise the unsigned flag. Unlike startSignIn() it keeps the letter case, and a rejected
// address returns false without setting lastError.
bool AuthSession::signIn(const QString &emailArgument)
{
    const QString trimmed = AppBundleConfiguration::trimWhitespaceAndNewlines(emailArgument);
    if (!trimmed.contains(u'@') || !trimmed.contains(u'.'))
        return false;
    defaults().setValue(emailKey, trimmed);
    setEmail(trimmed);
    NotificationCenter::defaultCenter().post(didChange);
    return true;
}

// The address and local copies go at once, whether or not the keyring answers. If it does not, the
// mark stays and finishPendingSignOut() retries at the next token read or write; new tokens go to
// the file until then. The notification is posted last, after the pending code and browser
// sign-ins are dropped.
void AuthSession::signOut()
{
    defaults().remove(emailKey);
    // Marked first, so that tokens the keyring fails to drop are never handed out again.
    defaults().setValue(signOutPendingKey, true);
    removeToken(accessTokenKey);
    removeToken(refreshTokenKey);
    if (!finishPendingSignOut())
        Log::warning(lcAuthSession(), QStringLiteral("Brenvoll AuthSession: the keyring did not answer at sign-out; "
                                                     "its tokens stay unused and are removed once it answers"));
    setEmail(std::nullopt);
    setPendingEmail(std::nullopt);
    cancelBrowserSignIn();
    noteTokenRead(false);
    NotificationCenter::defaultCenter().post(didChange);
}

// Gives nothing only if no access token can be read. A token close to expiry is renewed first; if
// there is no refresh token, the request fails or the answer is unusable, the old token is
// returned, since it may still have up to two minutes left.
QCoro::Task<std::optional<QString>> AuthSession::validAccessToken()
{
    const std::optional<QString> access = readToken(accessTokenKey);
    if (!access)
        co_return std::nullopt;
    if (!isExpiringSoon(*access))
        co_return access;
    const std::optional<QString> refresh = readToken(refreshTokenKey);
    if (!refresh)
        co_return access;
    QNetworkRequest request(Endpoints::url(QStringLiteral("v1/account/refresh")));
    request.setRawHeader("content-type", "application/json");
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("refreshToken"), *refresh}}).toJson(QJsonDocument::Compact);
    QPointer<AuthSession> self(this);
    const HttpResult result = co_await send(request, "POST", body);
    if (!self || result.status != 200)
        co_return access;
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    const QJsonValue newAccess = document.object().value(QStringLiteral("accessToken"));
    if (!document.isObject() || !newAccess.isString())
        co_return access;
    writeToken(accessTokenKey, newAccess.toString());
    const QJsonValue newRefresh = document.object().value(QStringLiteral("refreshToken"));
    if (newRefresh.isString())
        writeToken(refreshTokenKey, newRefresh.toString());
    co_return newAccess.toString();
}

// Reads the exp claim, in seconds since 1970, from the token's second dot-separated part. A token
// it cannot read counts as expiring, so validAccessToken() then tries a renewal.
bool AuthSession::isExpiringSoon(const QString &token)
{
    const QStringList pieces = token.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return true;
    QString payload = pieces.at(1);
    // Maps the URL-safe Base64 alphabet to the standard one and restores the dropped padding: 50
    // characters get two equals signs to reach 52.
    payload.replace(u'-', u'+').replace(u'_', u'/');
    while (payload.size() % 4 != 0)
        payload.append(u'=');
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return true;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return true;
    const QJsonValue exp = document.object().value(QStringLiteral("exp"));
    if (!exp.isDouble())
        return true;
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // With exp 1000, the answer is false at 880 (120 left) and true at 881 (119 left); an expired
    // token gives a negative rest and is true as well.
    return exp.toDouble() - now < 120.0;
}
