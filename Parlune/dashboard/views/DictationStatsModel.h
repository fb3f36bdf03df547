#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class WPMTracker;

// The figures of the words-per-minute card (DictationStatsCard.qml), recomputed from the tracker
// whenever its entries change. Read-only.
class DictationStatsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // No entries yet: the card shows its empty panel instead of the tiles.
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    // "1 session", "12 sessions"; empty when there are no entries.
    Q_PROPERTY(QString sessionsText READ sessionsText NOTIFY changed)
    Q_PROPERTY(QString todayValue READ todayValue NOTIFY changed)
    Q_PROPERTY(QString todaySub READ todaySub NOTIFY changed)
    Q_PROPERTY(QString lifetimeValue READ lifetimeValue NOTIFY changed)
    Q_PROPERTY(QString lifetimeSub READ lifetimeSub NOTIFY changed)
    Q_PROPERTY(QString typingComparison READ typingComparison NOTIFY changed)

public:
    static constexpr double averageTypistWPM = 40;
    static inline const QString noRate = QStringLiteral("—");
    // Fewer words than this make no rate worth showing: one short dictation's pauses and timing
    // would read as a speed.
    static constexpr int minimumWordsForRate = 100;

    // Over the process-wide tracker.
    explicit DictationStatsModel(QObject *parent = nullptr);
    explicit DictationStatsModel(WPMTracker &tracker, QObject *parent = nullptr);

    // "—" unless the rate is above 0; otherwise the rate rounded, halves away from zero.
    static QString formatWPM(double rate);
    // "—" without a rate, "≈ same" below 1.05 × an average typist, else the ratio as "2.0×".
    static QString typingComparison(double lifetimeWPM);
    // "1 word today", "340 words today": the count, "word" or "words", then the tail.
    static QString words(int count, const QString &tail);

    bool isEmpty() const;
    QString sessionsText() const;
    QString todayValue() const;
    QString todaySub() const;
    QString lifetimeValue() const;
    QString lifetimeSub() const;
    QString typingComparison() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<WPMTracker> m_tracker;
};
