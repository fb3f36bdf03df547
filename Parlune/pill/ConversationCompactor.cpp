/*
 * Pairs messages into exchanges, then keeps the newest ones whole and folds the rest into a
 * summary clipped twice, first per side and then as a whole. Blank messages are dropped before
 * pairing.
 */
#include "pill/ConversationCompactor.h"

#include "platform/Graphemes.h"

namespace ConversationCompactor {

namespace {
const QChar ellipsis(0x2026);

QString clipped(QString side)
{
    side.replace(QLatin1Char('\n'), QLatin1Char(' '));
    side = side.trimmed();
    if (Graphemes::count(side) > sideLimit)
        return Graphemes::left(side, sideLimit).trimmed() + ellipsis;
    return side;
}
} // namespace

QList<Exchange> pairUp(const QList<Message> &messages)
{
    QList<Exchange> exchanges;
    std::optional<QString> pendingUser;
    for (const Message &message : messages) {
        const QString text = message.text.trimmed();
        if (text.isEmpty())
            continue;
        if (message.role == QLatin1String("user")) {
            // A second question before any reply closes the first with an empty answer, so no
            // question is lost.
            if (pendingUser)
                exchanges.append({*pendingUser, QString()});
            pendingUser = text;
        } else {
            // A reply with no question waiting gets an empty user side.
            exchanges.append({pendingUser.value_or(QString()), text});
            pendingUser.reset();
        }
    }
    if (pendingUser)
        exchanges.append({*pendingUser, QString()});
    return exchanges;
}

CompactedHistory compact(const QList<Message> &messages)
{
    QList<Exchange> exchanges = pairUp(messages);
    if (exchanges.size() <= recentExchanges)
        return {std::nullopt, exchanges};

    // With 10 exchanges, older is 2: numbers 0 and 1 are folded and the last 8 stay whole.
    const qsizetype older = exchanges.size() - recentExchanges;
    QStringList blocks;
    for (qsizetype i = 0; i < older; ++i) {
        blocks.append(QStringLiteral("User: ") + clipped(exchanges[i].user) + QStringLiteral("\nAssistant: ")
                      + clipped(exchanges[i].assistant));
    }
    QString summary = blocks.join(QLatin1Char('\n'));
    // Cuts from the front, as the newest text matters most; the ellipsis and line break come on
    // top of the limit.
    if (Graphemes::count(summary) > summaryLimit)
        summary = QString(ellipsis) + QLatin1Char('\n') + Graphemes::right(summary, summaryLimit);
    return {summary, exchanges.mid(older)};
}

} // namespace ConversationCompactor
