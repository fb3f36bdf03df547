#include "pill-ui/ScrollPositionTracker.h"

#include "pill-ui/ChatFollowPolicy.h"

#include <QTimer>

ScrollPositionTracker::ScrollPositionTracker(QQuickItem *parent)
    : QQuickItem(parent)
    , m_slack(ChatFollowPolicy::slack)
{
}

void ScrollPositionTracker::setNearBottom(bool near)
{
    if (m_nearBottom == near)
        return;
    m_nearBottom = near;
    Q_EMIT nearBottomChanged();
}

void ScrollPositionTracker::setSlack(qreal slack)
{
    if (qFuzzyCompare(m_slack, slack))
        return;
    m_slack = slack;
    Q_EMIT slackChanged();
}

void ScrollPositionTracker::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange || !value.window)
        return;
    // Attached a turn later, once the scene it joined is whole.
    QTimer::singleShot(0, this, &ScrollPositionTracker::attach);
}

void ScrollPositionTracker::attach()
{
    QQuickItem *scrollView = parentItem();
    while (scrollView && !scrollView->inherits("QQuickFlickable"))
        scrollView = scrollView->parentItem();
    if (!scrollView)
        return;
    for (const QMetaObject::Connection &observation : std::as_const(m_observations))
        disconnect(observation);
    // What moves the visible area: scrolling and resizing.
    m_observations = {connect(scrollView, SIGNAL(contentYChanged()), this, SLOT(boundsDidChange())),
                      connect(scrollView, SIGNAL(heightChanged()), this, SLOT(boundsDidChange()))};
    m_observedScrollView = scrollView;
    recompute(scrollView);
}

void ScrollPositionTracker::boundsDidChange()
{
    if (m_observedScrollView)
        recompute(m_observedScrollView);
}

void ScrollPositionTracker::recompute(QQuickItem *scrollView)
{
    if (!scrollView->property("contentItem").value<QQuickItem *>())
        return;
    const bool near = ChatFollowPolicy::nearBottom(scrollView->property("contentY").toReal(), scrollView->height(),
                                                   scrollView->property("originY").toReal(),
                                                   scrollView->property("contentHeight").toReal(), m_slack);
    m_pendingValue = near;
    if (near == m_nearBottom || m_writePending)
        return;
    m_writePending = true;
    QTimer::singleShot(0, this, [this] {
        m_writePending = false;
        setNearBottom(m_pendingValue);
    });
}
