#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class Clock;

// Learns the words the user says (three or more letters, at most 200 kept) and derives the
// active terms and the prompt hint of on-device transcription. Main thread only.
class PersonalVocabulary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString whisperPromptHint READ whisperPromptHint NOTIFY termsChanged)

public:
    struct Term {
        QString canonical; // as first heard
        qint64 count = 1;
        QDateTime lastSeen;
        bool operator==(const Term &other) const = default;
    };

    static constexpr int maxTerms = 200;
    static constexpr int minLen = 3;

    explicit PersonalVocabulary(QString path, const Clock *clock = nullptr, QObject *parent = nullptr);

    // The process-wide vocabulary, loaded from Application Support/Parlune on first use.
    static PersonalVocabulary &shared();
    static QString defaultPath();

    const QList<Term> &terms() const { return m_terms; }
    void observe(const QString &text);
    QList<Term> activeTerms() const;
    QString whisperPromptHint() const;
    void resetVocabulary();

    static QStringList tokenise(const QString &text);
    static bool isUncommon(const QString &word);

Q_SIGNALS:
    void termsChanged();

private:
    void load();
    void persist();
    void evictIfFull();

    QString m_path;
    const Clock *m_clock;
    QList<Term> m_terms;
};
