#include "pill-ui/PillHomeState.h"

#include "pill/ConversationStore.h"
#include "pill/DisplayCleanup.h"

PillHomeState::PillHomeState(QObject *parent)
    : QObject(parent)
{
}

void PillHomeState::setModel(PillModel *model)
{
    if (m_model == model)
        return;
    disconnect(m_storeConnection);
    m_model = model;
    if (ConversationStore *conversations = store())
        m_storeConnection = connect(conversations, &ConversationStore::conversationRemoved, this, &PillHomeState::forgetMissing);
    Q_EMIT modelChanged();
}

void PillHomeState::setRenameInput(const QString &text)
{
    if (m_renameInput == text)
        return;
    m_renameInput = text;
    Q_EMIT renamingChanged();
}

void PillHomeState::chooseSuggestion(int index)
{
    if (!m_model || index < 0 || index >= m_model->suggestions().size())
        return;
    m_model->setSelectedSuggestionIndex(index);
    m_model->setQuery(m_model->suggestions().at(index));
    m_model->submit();
}

void PillHomeState::hoverEnter(const QString &id)
{
    setHovered(parse(id));
}

void PillHomeState::hoverLeave(const QString &id)
{
    if (m_hovered && m_hovered == parse(id))
        setHovered(std::nullopt);
}

void PillHomeState::open(const QString &id)
{
    const std::optional<QUuid> conversation = parse(id);
    if (!m_model || !conversation || conversation == m_renaming)
        return;
    m_model->switchToConversation(*conversation);
}

void PillHomeState::beginRename(const QString &id)
{
    const std::optional<QUuid> conversationId = parse(id);
    const std::optional<Conversation> conversation = conversationId && store() ? store()->conversation(*conversationId)
                                                                               : std::nullopt;
    if (!conversation)
        return;
    // The field starts with the title as the row shows it.
    setRenaming(conversation->id, DisplayCleanup::cleanedTitle(conversation->displayTitle()));
}

void PillHomeState::commitRename()
{
    if (!m_renaming)
        return;
    const QString title = m_renameInput.trimmed();
    const QUuid id = *m_renaming;
    setRenaming(std::nullopt, QString());
    if (!title.isEmpty() && store())
        store()->setTitle(title, id);
}

void PillHomeState::remove(const QString &id)
{
    const std::optional<QUuid> conversation = parse(id);
    if (conversation && store())
        store()->deleteConversation(*conversation);
}

QString PillHomeState::idText(const std::optional<QUuid> &id)
{
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

std::optional<QUuid> PillHomeState::parse(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    return uuid.isNull() ? std::nullopt : std::optional<QUuid>(uuid);
}

ConversationStore *PillHomeState::store() const
{
    return m_model ? m_model->store() : nullptr;
}

void PillHomeState::setHovered(std::optional<QUuid> id)
{
    if (m_hovered == id)
        return;
    m_hovered = id;
    Q_EMIT hoveredIdChanged();
}

void PillHomeState::setRenaming(std::optional<QUuid> id, QString input)
{
    if (m_renaming == id && m_renameInput == input)
        return;
    m_renaming = id;
    m_renameInput = std::move(input);
    Q_EMIT renamingChanged();
}

void PillHomeState::forgetMissing()
{
    ConversationStore *conversations = store();
    if (!conversations)
        return;
    if (m_hovered && !conversations->conversation(*m_hovered))
        setHovered(std::nullopt);
    if (m_renaming && !conversations->conversation(*m_renaming))
        setRenaming(std::nullopt, QString());
}
