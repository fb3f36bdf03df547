/*
 * Streams audio over a web socket and assembles the server's numbered turns into running
 * transcripts and one final text. open() connects and waits for "begin"; then appendAudioBuffer()
 * sends PCM, and incoming messages are parsed on the send thread, where the socket lives.
 * Transcript state changes on the serial state queue, where the text and error callbacks also run.
 * After requestFinalTranscript(), a finished turn, a termination, a failure with text in hand or
 * the deadline brings the final text, whichever comes first, and "Terminate" follows it.
 */
#include "voice/providers/AssemblyAIStreamingTranscriptionSession.h"

#include "app/AppBundleConfiguration.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QWebSocket>

#include <QCoro/QCoroSignal>

#include <nlohmann/json.hpp>

PARLUNE_LOGGING_CATEGORY(lcAssemblyAI, "AssemblyAIStreamingTranscriptionSession")

namespace {
// The wait of open(), signalled from the state queue into the caller's thread.
class ReadySignal : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void resolved();
};

using AppBundleConfiguration::trimWhitespaceAndNewlines;
using json = nlohmann::json;

std::exception_ptr decodingError(const QString &detail)
{
    return std::make_exception_ptr(MessageDecodingError(
        QStringLiteral("The data couldn't be read because it isn't in the correct format. (%1)").arg(detail)));
}

// An optional member of the given kind; null counts as absent; another kind is a decoding error.
template<typename T>
bool optionalMember(const json &object, const char *name, std::optional<T> &out, QString &error)
{
    const auto it = object.find(name);
    // Returning true with out still empty lets the caller choose its own default; false means
    // error has been filled in.
    if (it == object.end() || it->is_null())
        return true;
    if constexpr (std::is_same_v<T, QString>) {
        if (!it->is_string()) {
            error = QStringLiteral("\"%1\" is not a string").arg(QLatin1String(name));
            return false;
        }
        out = QString::fromStdString(it->get<std::string>());
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) {
            error = QStringLiteral("\"%1\" is not a Boolean").arg(QLatin1String(name));
            return false;
        }
        out = it->get<bool>();
    } else {
        // A whole number written as a float is accepted, so 3.0 becomes 3, while 3.5 is an error.
        if (it->is_number_integer()) {
            out = it->get<qint64>();
        } else if (it->is_number_float() && std::floor(it->get<double>()) == it->get<double>()) {
            out = qint64(it->get<double>());
        } else {
            error = QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(name));
            return false;
        }
    }
    return true;
}

QString sessionFailureText(std::exception_ptr error)
{
    return RerozTranscriptionProvider::describe(error);
}
} // namespace

AssemblyAIStreamingTranscriptionSession::AssemblyAIStreamingTranscriptionSession(
    Settings settings, std::optional<QString> apiKey, std::optional<QString> temporaryToken, QStringList keyterms,
    TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError)
    : m_settings(std::move(settings))
    , m_apiKey(std::move(apiKey))
    , m_temporaryToken(std::move(temporaryToken))
    , m_keyterms(std::move(keyterms))
    , m_onTranscriptUpdate(std::move(onTranscriptUpdate))
    , m_onFinalTranscriptReady(std::move(onFinalTranscriptReady))
    , m_onError(std::move(onError))
    , m_stateQueue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmarstone.assemblyai.state")))
{
    m_sendThread = new QThread;
    m_sendThread->setObjectName(QStringLiteral("com.quillmarstone.assemblyai.send"));
    // The destructor does not wait for the send thread, so the thread object has to delete itself
    // once its loop has ended.
    QObject::connect(m_sendThread, &QThread::finished, m_sendThread, &QObject::deleteLater);
    // An object living on the send thread, used as the target of queued calls. They run there one
    // after another in the order posted, which keeps audio and control frames in sequence.
    m_sendContext = new QObject;
    m_sendContext->moveToThread(m_sendThread);
    m_sendThread->start();
}

std::shared_ptr<AssemblyAIStreamingTranscriptionSession> AssemblyAIStreamingTranscriptionSession::create(
    Settings settings, std::optional<QString> apiKey, std::optional<QString> temporaryToken, QStringList keyterms,
    TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError)
{
    // Shared ownership is required: open() and the queued steps call shared_from_this(). Those
    // steps hold strong references, so the last one may be dropped on the state queue, which the
    // destructor itself stops; where the object is released therefore matters.
    return adoptReleasingOnMainThread(new AssemblyAIStreamingTranscriptionSession(
        std::move(settings), std::move(apiKey), std::move(temporaryToken), std::move(keyterms),
        std::move(onTranscriptUpdate), std::move(onFinalTranscriptReady), std::move(onError)));
}

AssemblyAIStreamingTranscriptionSession::~AssemblyAIStreamingTranscriptionSession()
{
    // Nothing of the session runs any more once the state queue has stopped.
    m_stateQueue.reset();
    // A timer that is still pending finds the flag set and returns.
    if (m_explicitFinalTranscriptDeadlineWorkItem)
        *m_explicitFinalTranscriptDeadlineWorkItem = true;
    // Queued behind every frame already asked for. An open socket is closed gracefully, so
    // frames already written (a Terminate) reach the server; a socket that does not finish
    // closing within a few seconds is cut. The send thread ends with its socket.
    QMetaObject::invokeMethod(m_sendContext, [context = m_sendContext, socket = m_webSocketTask] {
        auto done = std::make_shared<bool>(false);
        const auto finish = [context, socket, done] {
            // Both the disconnected signal and the 5 s timer lead here; whichever comes second
            // must not delete the objects again.
            if (std::exchange(*done, true))
                return;
            if (socket) {
                socket->disconnect();
                socket->abort();
                socket->deleteLater();
            }
            context->deleteLater();
            QThread::currentThread()->quit();
        };
        if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
            return finish();
        // Removes the handlers of wireSocket(), so this close is not reported as a failure. It
        // must come before the connect below, which it would otherwise undo as well.
        socket->disconnect();
        QObject::connect(socket, &QWebSocket::disconnected, context, finish);
        QTimer::singleShot(5000, context, finish);
        // A socket that is still connecting or already closing gets no close call and is left to
        // the disconnected signal or the timer.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    }, Qt::QueuedConnection);
}

QUrl AssemblyAIStreamingTranscriptionSession::makeWebsocketURL(const QUrl &base, const std::optional<QString> &temporaryToken,
                                                                const QStringList &keyterms)
{
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty())
        throw AssemblyAIStreamingTranscriptionProviderError(QStringLiteral("AssemblyAI websocket URL is invalid."));
    // The server is told the audio format here, so the bytes sent by appendAudioBuffer() have to
    // be 16 kHz, 16-bit little-endian PCM.
    QList<QPair<QString, QString>> items{
        {QStringLiteral("sample_rate"), QStringLiteral("16000")},
        {QStringLiteral("encoding"), QStringLiteral("pcm_s16le")},
        {QStringLiteral("format_turns"), QStringLiteral("true")},
        {QStringLiteral("speech_model"), QStringLiteral("u3-rt-pro")},
    };
    // The terms travel as one JSON array in a single parameter. The list " Qt ", "" and "C++"
    // becomes ["Qt","C++"], with each plus sign sent as %2B; if no term is left after trimming,
    // the parameter is omitted.
    json cleaned = json::array();
    for (const QString &term : keyterms) {
        const QString trimmed = trimWhitespaceAndNewlines(term);
        if (!trimmed.isEmpty())
            cleaned.push_back(trimmed.toStdString());
    }
    if (!cleaned.empty())
        items.append({QStringLiteral("keyterms_prompt"), QString::fromStdString(cleaned.dump())});
    if (temporaryToken)
        items.append({QStringLiteral("token"), *temporaryToken});
    // Every value is fully percent-encoded, so "+", "&" and "=" in a term arrive as written.
    QStringList pairs;
    for (const auto &[name, value] : items)
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    QUrl url = base;
    // Replaces a query that the base URL already had instead of adding to it.
    url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    if (!url.isValid())
        throw AssemblyAIStreamingTranscriptionProviderError(QStringLiteral("AssemblyAI websocket URL could not be created."));
    return url;
}

// --- opening and receiving -------------------------------------------------------------------

QCoro::Task<void> AssemblyAIStreamingTranscriptionSession::open()
{
    // Held across the wait: the caller's reference is all that keeps the session otherwise.
    std::shared_ptr<AssemblyAIStreamingTranscriptionSession> self = shared_from_this();
    const QUrl url = makeWebsocketURL(m_settings.realtimeUrl, m_temporaryToken, m_keyterms);
    QNetworkRequest request(url);
    if (m_apiKey)
        request.setRawHeader("Authorization", m_apiKey->toUtf8());

    auto *socket = new QWebSocket;
    // A web socket must be used from the thread it lives in, so it is moved while still idle and
    // opened through a queued call. The handlers are connected before that call is posted, so no
    // early message or error is missed.
    socket->moveToThread(m_sendThread);
    m_webSocketTask = socket;
    wireSocket(socket);
    QMetaObject::invokeMethod(socket, [socket, request] { socket->open(request); }, Qt::QueuedConnection);

    m_readySignal = std::make_unique<ReadySignal>();
    auto *signal = static_cast<ReadySignal *>(m_readySignal.get());
    if (m_settings.beforeAwaitingBegin)
        m_settings.beforeAwaitingBegin(*this);

    // A "begin" handled before the wait is registered has already settled it: no wait then.
    bool resolved = false;
    std::exception_ptr error;
    // Checking the outcome and registering the signal form one step on the state queue. Done
    // separately, a "begin" could be handled in between and the wait would run to its timeout.
    m_stateQueue->sync([&] {
        if (m_hasResolvedReadyContinuation) {
            resolved = true;
            error = m_readyError;
        } else {
            m_readyContinuation = signal;
        }
    });
    if (!resolved) {
        // The result is empty when the timeout passes first. The failure then takes the same path
        // as a socket error, so m_readyError is set on the state queue and rethrown below.
        const auto fired = co_await qCoro(signal, &ReadySignal::resolved, m_settings.openTimeout);
        if (!fired) {
            // Whole seconds, rounded down: a timeout of 1500 ms is reported as 1.
            const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(m_settings.openTimeout).count();
            failSession(std::make_exception_ptr(AssemblyAIStreamingTranscriptionProviderError(
                QStringLiteral("AssemblyAI did not begin the session within %1 seconds.").arg(seconds))));
        }
        // Serial behind the failure above, so the outcome is settled by now.
        m_stateQueue->sync([&] { error = m_readyError; });
    }
    if (error)
        std::rethrow_exception(error);
}

void AssemblyAIStreamingTranscriptionSession::wireSocket(QWebSocket *socket)
{
    // The handlers hold the session weakly, so an open socket does not keep it alive. With the
    // socket as context they run on the send thread.
    std::weak_ptr<AssemblyAIStreamingTranscriptionSession> weak = weak_from_this();
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString &text) {
        if (auto self = weak.lock(); self && !self->m_receiveEnded)
            self->handleIncomingTextMessage(text);
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [weak](const QByteArray &bytes) {
        auto self = weak.lock();
        if (!self || self->m_receiveEnded)
            return;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(bytes);
        if (!decoder.hasError()) // other bytes are skipped
            self->handleIncomingTextMessage(text);
    });
    const auto receiveFailed = [weak](const QString &description) {
        auto self = weak.lock();
        if (!self || self->m_receiveEnded)
            return;
        // One broken connection usually raises both an error and a disconnect. The first is
        // reported; the second, and messages after it, are ignored.
        self->m_receiveEnded = true;
        self->failSession(std::make_exception_ptr(WebSocketError(description)));
    };
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [socket, receiveFailed](QAbstractSocket::SocketError) {
        receiveFailed(socket->errorString());
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [socket, receiveFailed] {
        // Without a specific socket error the text comes from the close itself: code 1000 with
        // reason "bye" gives "The WebSocket connection closed (code 1000): bye". An orderly close
        // by the server thus also ends in failSession().
        if (socket->error() != QAbstractSocket::UnknownSocketError)
            return receiveFailed(socket->errorString());
        QString description = QStringLiteral("The WebSocket connection closed (code %1)").arg(int(socket->closeCode()));
        if (!socket->closeReason().isEmpty())
            description += QStringLiteral(": ") + socket->closeReason();
        receiveFailed(description);
    });
}

void AssemblyAIStreamingTranscriptionSession::handleIncomingTextMessage(const QString &text)
{
    // Malformed input fails the session instead of being skipped, whereas a well-formed message of
    // an unknown type falls through the branches below without effect. Types are compared in lower
    // case, so "Begin" matches "begin".
    const json message = json::parse(text.toStdString(), nullptr, false);
    if (message.is_discarded())
        return failSession(decodingError(QStringLiteral("not JSON")));
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string())
        return failSession(decodingError(QStringLiteral("no \"type\"")));
    const QString type = QString::fromStdString(message["type"].get<std::string>()).toLower();

    if (type == QLatin1String("begin")) {
        m_stateQueue->async([self = shared_from_this()] { self->resolveReadyContinuationIfNeeded(nullptr); });
    } else if (type == QLatin1String("turn")) {
        std::optional<QString> transcript;
        std::optional<qint64> turnOrder;
        std::optional<bool> endOfTurn;
        std::optional<bool> isFormatted;
        QString error;
        if (!optionalMember(message, "transcript", transcript, error) || !optionalMember(message, "turn_order", turnOrder, error)
            || !optionalMember(message, "end_of_turn", endOfTurn, error)
            || !optionalMember(message, "turn_is_formatted", isFormatted, error))
            return failSession(decodingError(error));
        handleTurnMessage(trimWhitespaceAndNewlines(transcript.value_or(QString())), turnOrder, endOfTurn.value_or(false),
                          isFormatted.value_or(false));
    } else if (type == QLatin1String("termination")) {
        // A termination also releases an open() that is still waiting, and without an error. If a
        // final text was requested but not yet given, whatever has been gathered is delivered,
        // even if empty.
        m_stateQueue->async([self = shared_from_this()] {
            self->resolveReadyContinuationIfNeeded(nullptr);
            if (self->m_isAwaitingExplicitFinalTranscript && !self->m_hasDeliveredFinalTranscript)
                self->deliverFinalTranscriptIfNeeded(self->bestAvailableTranscriptText());
        });
    } else if (type == QLatin1String("error")) {
        std::optional<QString> errorText;
        std::optional<QString> messageText;
        QString error;
        if (!optionalMember(message, "error", errorText, error) || !optionalMember(message, "message", messageText, error))
            return failSession(decodingError(error));
        // "error" takes precedence over "message"; the fixed text serves when neither is present.
        const QString reported = errorText ? *errorText : messageText ? *messageText : QStringLiteral("AssemblyAI returned an error.");
        failSession(std::make_exception_ptr(AssemblyAIStreamingTranscriptionProviderError(reported)));
    }
}

// State queue.
void AssemblyAIStreamingTranscriptionSession::resolveReadyContinuationIfNeeded(std::exception_ptr error)
{
    // The first outcome stands: an error after "begin" leaves m_readyError null, and a "begin"
    // after a failure changes nothing.
    if (m_hasResolvedReadyContinuation)
        return;
    m_hasResolvedReadyContinuation = true;
    m_readyError = error;
    // Emitted by a queued call in the signal's own thread. open() registers the signal before it
    // suspends, so the emission cannot run until that thread is back in its event loop and the
    // wait is in place.
    if (QObject *continuation = std::exchange(m_readyContinuation, nullptr))
        QMetaObject::invokeMethod(continuation, [continuation] { Q_EMIT static_cast<ReadySignal *>(continuation)->resolved(); },
                                  Qt::QueuedConnection);
}

bool AssemblyAIStreamingTranscriptionSession::hasResolvedReadyContinuation()
{
    bool resolved = false;
    m_stateQueue->sync([&] { resolved = m_hasResolvedReadyContinuation; });
    return resolved;
}

// --- turns -----------------------------------------------------------------------------------

void AssemblyAIStreamingTranscriptionSession::handleTurnMessage(QString transcript, std::optional<qint64> turnOrder,
                                                                bool endOfTurn, bool isFormatted)
{
    m_stateQueue->async([self = shared_from_this(), transcript, turnOrder, endOfTurn, isFormatted] {
        // A turn without a number belongs to the active turn, or else follows the highest stored
        // one. With turns 0 and 1 stored and none active it becomes 2; with nothing stored it is
        // 0.
        qint64 order = 0;
        if (turnOrder)
            order = *turnOrder;
        else if (self->m_activeTurnOrder)
            order = *self->m_activeTurnOrder;
        else if (!self->m_storedTurnTranscriptsByOrder.empty())
            order = self->m_storedTurnTranscriptsByOrder.rbegin()->first + 1;
        const bool finished = endOfTurn || isFormatted;
        if (finished) {
            // The active text is cleared before the turn is stored; otherwise
            // composeFullTranscript() would contain the same words twice.
            self->m_activeTurnOrder.reset();
            self->m_activeTurnTranscriptText.clear();
            self->storeTurnTranscript(transcript, order, isFormatted);
        } else {
            self->m_activeTurnOrder = order;
            // Partial text replaces the previous partial text rather than being appended to it.
            self->m_activeTurnTranscriptText = transcript;
        }
        self->m_latestTranscriptText = self->composeFullTranscript();
        if (!self->m_latestTranscriptText.isEmpty() && self->m_onTranscriptUpdate)
            self->m_onTranscriptUpdate(self->m_latestTranscriptText);
        // Either flag is enough here, so an unformatted end of turn also brings the final text,
        // without waiting for its formatted version. The update callback has run by then.
        if (self->m_isAwaitingExplicitFinalTranscript && finished) {
            self->cancelDeadline();
            self->deliverFinalTranscriptIfNeeded(self->bestAvailableTranscriptText());
        }
    });
}

void AssemblyAIStreamingTranscriptionSession::storeTurnTranscript(const QString &text, qint64 turnOrder, bool isFormatted)
{
    if (text.isEmpty())
        return;
    // A formatted text is not overwritten by a plain one. If turn 0 holds the formatted "Hello,
    // world.", a later plain "hello world" is dropped, but another formatted version replaces it.
    const auto existing = m_storedTurnTranscriptsByOrder.find(turnOrder);
    if (existing != m_storedTurnTranscriptsByOrder.end() && existing->second.isFormatted && !isFormatted)
        return;
    m_storedTurnTranscriptsByOrder[turnOrder] = {text, isFormatted};
}

QString AssemblyAIStreamingTranscriptionSession::composeFullTranscript() const
{
    QStringList parts;
    // The map runs in turn order whatever order the turns arrived in, and the active text comes
    // last. Turns 0 "Hello." and 1 "How are you?" with "fine" active give "Hello. How are you?
    // fine".
    for (const auto &[order, turn] : m_storedTurnTranscriptsByOrder)
        if (!turn.transcriptText.isEmpty())
            parts << turn.transcriptText;
    const QString active = trimWhitespaceAndNewlines(m_activeTurnTranscriptText);
    if (!active.isEmpty())
        parts << m_activeTurnTranscriptText;
    return parts.join(u' ');
}

QString AssemblyAIStreamingTranscriptionSession::bestAvailableTranscriptText() const
{
    // The result can be empty when nothing was heard: failSession() tests for that, while the
    // deadline and the termination deliver it as it is.
    const QString composed = trimWhitespaceAndNewlines(composeFullTranscript());
    return composed.isEmpty() ? trimWhitespaceAndNewlines(m_latestTranscriptText) : composed;
}

// --- audio and control frames ----------------------------------------------------------------

void AssemblyAIStreamingTranscriptionSession::appendAudioBuffer(const AudioBufferPtr &buffer)
{
    if (!buffer)
        return;
    // Conversion happens on the calling thread. Audio that cannot be converted, yields no bytes or
    // comes before open() has made the socket is dropped without an error.
    const std::optional<QByteArray> bytes = m_audioPCM16Converter.convertToPCM16Data(*buffer);
    if (!bytes || bytes->isEmpty() || !m_webSocketTask)
        return;
    sendFrame(*bytes, false);
}

void AssemblyAIStreamingTranscriptionSession::sendJSONMessage(const QString &type)
{
    // For "ForceEndpoint" the frame is {"type":"ForceEndpoint"}.
    sendFrame(QString::fromStdString(json{{"type", type.toStdString()}}.dump()).toUtf8(), true);
}

// The socket is deleted on the send thread only after every frame queued before, so the frames
// take the socket itself: a frame asked for just before the session is let go still goes out.
void AssemblyAIStreamingTranscriptionSession::sendFrame(const QByteArray &payload, bool isText)
{
    QWebSocket *socket = m_webSocketTask;
    if (!socket)
        return;
    std::weak_ptr<AssemblyAIStreamingTranscriptionSession> weak = weak_from_this();
    QMetaObject::invokeMethod(m_sendContext, [weak, socket, payload, isText] {
        // Checked when the frame's turn comes, not when it was asked for. Frames are not held back
        // for a later connection: one that meets an unconnected socket is lost and fails the
        // session.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            if (auto self = weak.lock())
                self->failSession(std::make_exception_ptr(WebSocketError(QStringLiteral("Socket is not connected"))));
            return;
        }
        if (isText)
            socket->sendTextMessage(QString::fromUtf8(payload));
        else
            socket->sendBinaryMessage(payload);
    }, Qt::QueuedConnection);
}

void AssemblyAIStreamingTranscriptionSession::requestFinalTranscript()
{
    // Posted before the frame is sent, so the turn the server sends in reply is handled on the
    // same serial queue with the awaiting flag already set.
    m_stateQueue->async([self = shared_from_this()] {
        if (self->m_hasDeliveredFinalTranscript)
            return;
        self->m_isAwaitingExplicitFinalTranscript = true;
        self->scheduleExplicitFinalTranscriptDeadline();
    });
    sendJSONMessage(QStringLiteral("ForceEndpoint"));
}

// State queue.
void AssemblyAIStreamingTranscriptionSession::cancelDeadline()
{
    // The timer itself keeps running; it shares this flag and does nothing once the flag is true.
    if (m_explicitFinalTranscriptDeadlineWorkItem)
        *m_explicitFinalTranscriptDeadlineWorkItem = true;
    m_explicitFinalTranscriptDeadlineWorkItem.reset();
}

// State queue.
void AssemblyAIStreamingTranscriptionSession::scheduleExplicitFinalTranscriptDeadline()
{
    cancelDeadline();
    // A new flag for each deadline: a repeated request disables the earlier timer without touching
    // the new one.
    auto workItem = std::make_shared<std::atomic<bool>>(false);
    m_explicitFinalTranscriptDeadlineWorkItem = workItem;
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no deadline, and the final text depends on a finished
    // turn, a termination or a failure.
    if (!app)
        return;
    std::weak_ptr<AssemblyAIStreamingTranscriptionSession> weak = weak_from_this();
    const std::chrono::milliseconds delay = m_settings.finalTranscriptDeadline;
    // Timers belong to a thread with an event loop: the deadline runs on the main thread.
    QMetaObject::invokeMethod(app, [app, weak, workItem, delay] {
        QTimer::singleShot(delay, app, [weak, workItem] {
            if (*workItem)
                return;
            auto self = weak.lock();
            if (!self)
                return;
            self->m_stateQueue->async([self, workItem] {
                // Checked again because a finished turn may have delivered the text after the
                // timer fired but before this step got its place on the queue.
                if (*workItem)
                    return;
                self->deliverFinalTranscriptIfNeeded(self->bestAvailableTranscriptText());
            });
        });
    }, Qt::QueuedConnection);
}

// State queue.
void AssemblyAIStreamingTranscriptionSession::deliverFinalTranscriptIfNeeded(const QString &text)
{
    if (m_hasDeliveredFinalTranscript)
        return;
    // Set before the callback and before "Terminate", so a failure caused by sending that frame
    // cannot deliver a second final text.
    m_hasDeliveredFinalTranscript = true;
    cancelDeadline();
    if (m_onFinalTranscriptReady)
        m_onFinalTranscriptReady(text);
    sendJSONMessage(QStringLiteral("Terminate"));
}

void AssemblyAIStreamingTranscriptionSession::failSession(std::exception_ptr error)
{
    // Can be called from the send thread or from open(), since the decision is made on the state
    // queue. The caller must hold a strong reference, or shared_from_this() would throw.
    m_stateQueue->async([self = shared_from_this(), error] {
        // Comes before the cancelled check so that a waiting open() is released even after
        // cancel(). A failure before "begin" is therefore both rethrown by open() and, unless
        // cancelled, passed to m_onError.
        self->resolveReadyContinuationIfNeeded(error);
        // Once the caller has let go of the utterance, the closing socket has nothing to report.
        if (self->m_isCancelled)
            return;
        const QString best = self->bestAvailableTranscriptText();
        // Text in hand is preferred to the error only after a final transcript was requested and
        // while none has been delivered; in other cases m_onError gets the error.
        if (self->m_isAwaitingExplicitFinalTranscript && !self->m_hasDeliveredFinalTranscript && !best.isEmpty()) {
            Log::line(lcAssemblyAI(), QStringLiteral("[AssemblyAI] ⚠️ WebSocket error during active session, delivering partial transcript as fallback: ")
                                          + sessionFailureText(error));
            self->deliverFinalTranscriptIfNeeded(best);
            return;
        }
        Log::line(lcAssemblyAI(), QStringLiteral("[AssemblyAI] ❌ Session failed with error: ") + sessionFailureText(error));
        if (self->m_onError)
            self->m_onError(error);
    });
}

void AssemblyAIStreamingTranscriptionSession::cancel()
{
    // Set at once, before the close is posted, so the disconnect that the close causes already
    // finds the session cancelled and is not reported.
    m_isCancelled = true;
    m_stateQueue->async([self = shared_from_this()] { self->cancelDeadline(); });
    // Terminate, then the close, both from the send thread: the frame leaves before the socket shuts.
    QWebSocket *socket = m_webSocketTask;
    if (!socket)
        return;
    // The bare socket pointer stays valid here, because the destructor deletes the socket in a
    // task posted later to the same context.
    QMetaObject::invokeMethod(m_sendContext, [socket] {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->sendTextMessage(QString::fromStdString(json{{"type", "Terminate"}}.dump()));
            socket->flush();
        }
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    }, Qt::QueuedConnection);
}

#include "AssemblyAIStreamingTranscriptionSession.moc"
