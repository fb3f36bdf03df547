#include "pill-ui/EmojiPickerHost.h"

#include "platform/Log.h"

#include <utility>

PARLUNE_LOGGING_CATEGORY(lcEmojiPickerHost, "EmojiPickerHost")

EmojiPickerHost::EmojiPickerHost(QObject *parent)
    : EmojiPickerHost(QList<EmojiCatalog::Entry>(), parent)
{
    m_bundled = true;
}

EmojiPickerHost::EmojiPickerHost(QList<EmojiCatalog::Entry> catalog, QObject *parent)
    : QObject(parent)
    , m_results(new EmojiSearchModel(std::move(catalog), this))
{
}

void EmojiPickerHost::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    m_results->setQuery(query);
    Q_EMIT queryChanged();
}

void EmojiPickerHost::present(const QJSValue &completion)
{
    if (std::exchange(m_bundled, false))
        m_results->setCatalog(EmojiCatalog::bundled());
    m_completion = completion;
    setQuery(QString());
    if (!m_open) {
        m_open = true;
        Q_EMIT openChanged();
    }
    Q_EMIT presented();
}

void EmojiPickerHost::pick(int row)
{
    const QString emoji = m_results->emojiAt(row);
    if (!m_open || emoji.isEmpty())
        return;
    // Taken before the call, so a completion that presents again starts a fresh request.
    QJSValue completion = std::exchange(m_completion, QJSValue());
    close();
    if (!completion.isCallable())
        return;
    const QJSValue result = completion.call({QJSValue(emoji)});
    if (result.isError())
        Log::warning(lcEmojiPickerHost(), QStringLiteral("Brenvoll EmojiPickerHost: completion failed: ") + result.toString());
}

void EmojiPickerHost::dismiss()
{
    if (!m_open)
        return;
    m_completion = QJSValue();
    close();
}

void EmojiPickerHost::close()
{
    m_open = false;
    Q_EMIT openChanged();
    Q_EMIT closed();
}
