#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

// Briefing documents about the candidate, the background of an interview answer when no
// profile is active. This holds them in memory only; the documents file and the migration of
// the old résumé come with the interview assistant. Main thread only.
class ResumeStore : public QObject
{
    Q_OBJECT

public:
    struct Doc {
        QUuid id;
        QString label;
        QString body;
        bool enabled = true;
        bool operator==(const Doc &other) const = default;
    };

    explicit ResumeStore(QList<Doc> docs = {}, QObject *parent = nullptr);
    static ResumeStore &shared();

    const QList<Doc> &docs() const { return m_docs; }
    // Every enabled document with a non-blank body as "## " + label + a line break + the
    // trimmed body, joined by a blank line; "" when none qualifies.
    QString enabledBriefing() const;

private:
    QList<Doc> m_docs;
};
