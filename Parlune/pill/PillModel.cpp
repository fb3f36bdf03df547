#include "pill/PillModel.h"

#include "companion/OverlayWindowController.h"
#include "interview/SilentInterviewSession.h"
#include "pill/ConversationStore.h"

PillModel::PillModel(OverlayWindowController *overlay, ConversationStore *store, QObject *parent)
    : QObject(parent)
    , m_overlay(overlay)
    , m_store(store)
    , m_interview(new SilentInterviewSession(nullptr, this))
{
}

void PillModel::setShowCounter(int value)
{
    if (m_showCounter == value)
        return;
    m_showCounter = value;
    Q_EMIT showCounterChanged();
}

void PillModel::regenerateSuggestions()
{
}

void PillModel::startStagger()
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
