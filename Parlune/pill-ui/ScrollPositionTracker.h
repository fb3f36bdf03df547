#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// An invisible item placed anywhere inside a Flickable's content (a ListView's rows included) that
// tells whether that Flickable shows its content's end, within `slack`. It finds the Flickable
// when it is put into a window and watches its scrolling and size; `nearBottom` is written a turn
// later, and only when the result differs from it, so a binding to it is never written while the
// scene updates. Bound both ways (nearBottom: x; onNearBottomChanged: x = nearBottom), it keeps
// another object's flag.
class ScrollPositionTracker : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool nearBottom READ nearBottom WRITE setNearBottom NOTIFY nearBottomChanged)
    // Points from the end that still count as the end.
    Q_PROPERTY(qreal slack READ slack WRITE setSlack NOTIFY slackChanged)

public:
    explicit ScrollPositionTracker(QQuickItem *parent = nullptr);

    bool nearBottom() const { return m_nearBottom; }
    void setNearBottom(bool near);
    qreal slack() const { return m_slack; }
    void setSlack(qreal slack);
    // The Flickable it watches; none outside any.
    QQuickItem *observedScrollView() const { return m_observedScrollView; }

Q_SIGNALS:
    void nearBottomChanged();
    void slackChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private Q_SLOTS:
    void boundsDidChange();

private:
    void attach();
    void recompute(QQuickItem *scrollView);

    qreal m_slack;
    bool m_nearBottom = true;
    QPointer<QQuickItem> m_observedScrollView;
    QList<QMetaObject::Connection> m_observations;
    bool m_writePending = false;
    bool m_pendingValue = true;
};
