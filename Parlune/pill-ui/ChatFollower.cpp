#include "pill-ui/ChatFollower.h"

#include <QTimer>

using namespace ChatFollowPolicy;

ChatFollower::ChatFollower(QObject *parent)
    : QObject(parent)
{
}

void ChatFollower::setModel(QAbstractItemModel *model)
{
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    m_textRole = m_userRole = -1;
    if (model) {
        const QHash<int, QByteArray> roles = model->roleNames();
        m_textRole = roles.key("text", -1);
        m_userRole = roles.key("isUser", -1);
        auto countChanged = [this] {
            m_countChanged = true;
            schedule();
        };
        connect(model, &QAbstractItemModel::rowsInserted, this, [this, countChanged](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                m_userMessageAdded = m_userMessageAdded || isUserRow(row);
            countChanged();
        });
        connect(model, &QAbstractItemModel::rowsRemoved, this, countChanged);
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            m_reset = true;
            schedule();
        });
        connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &, const QModelIndex &bottom) {
            if (bottom.row() == m_model->rowCount() - 1)
                schedule();
        });
    }
    m_lastText = lastText();
    Q_EMIT modelChanged();
}

void ChatFollower::appeared()
{
    m_shown = true;
    m_countChanged = m_reset = m_userMessageAdded = false;
    m_lastText = lastText();
    apply(decide(Event::Appeared, m_atBottom, lastIsUser()));
}

void ChatFollower::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, &ChatFollower::evaluate);
}

void ChatFollower::evaluate()
{
    m_scheduled = false;
    const QString text = lastText();
    const bool textChanged = text != m_lastText;
    m_lastText = text;
    const bool reset = std::exchange(m_reset, false);
    const bool countChanged = std::exchange(m_countChanged, false);
    const bool userMessageAdded = std::exchange(m_userMessageAdded, false);
    if (!m_shown)
        return;
    // Another conversation is shown from its end, as when the list comes into view.
    if (reset)
        apply(decide(Event::Appeared, m_atBottom, lastIsUser()));
    else if (userMessageAdded)
        apply(decide(Event::UserMessageAdded, m_atBottom, lastIsUser()));
    else if (countChanged)
        apply(decide(Event::CountChanged, m_atBottom, lastIsUser()));
    else if (textChanged)
        apply(decide(Event::LastTextChanged, m_atBottom, lastIsUser()));
}

void ChatFollower::apply(const Decision &decision)
{
    if (decision.setAtBottom)
        setAtBottom(true);
    for (const Scroll &scroll : decision.scrolls) {
        const Target target = scroll.target == ChatFollowPolicy::Target::Bottom ? Bottom : LastMessage;
        if (scroll.delayMs == 0)
            Q_EMIT scrollRequested(target, scroll.animated);
        else
            QTimer::singleShot(scroll.delayMs, this, [this, target, animated = scroll.animated] {
                Q_EMIT scrollRequested(target, animated);
            });
    }
}

void ChatFollower::setAtBottom(bool on)
{
    if (m_atBottom == on)
        return;
    m_atBottom = on;
    Q_EMIT atBottomChanged();
}

QString ChatFollower::lastText() const
{
    if (!m_model || m_textRole < 0 || m_model->rowCount() == 0)
        return {};
    return m_model->data(m_model->index(m_model->rowCount() - 1, 0), m_textRole).toString();
}

std::optional<bool> ChatFollower::lastIsUser() const
{
    if (!m_model || m_userRole < 0 || m_model->rowCount() == 0)
        return std::nullopt;
    return isUserRow(m_model->rowCount() - 1);
}

bool ChatFollower::isUserRow(int row) const
{
    return m_model && m_userRole >= 0 && m_model->data(m_model->index(row, 0), m_userRole).toBool();
}
