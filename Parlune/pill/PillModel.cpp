#include "pill/PillModel.h"

#include "companion/OverlayWindowController.h"
#include "pill/ConversationStore.h"

PillModel::PillModel(OverlayWindowController *overlay, ConversationStore *store, QObject *parent)
    : QObject(parent)
    , m_overlay(overlay)
    , m_store(store)
{
}

void PillModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
}

void PillModel::setVoiceState(const VoiceUIState &state)
{
    if (m_voiceState == state)
        return;
    m_voiceState = state;
    Q_EMIT voiceStateChanged();
}

void PillModel::submit()
{
    const QString text = m_query.trimmed();
    if (text.isEmpty())
        return;
    setQuery(QString());
    Q_EMIT messageSubmitted(text);
}
