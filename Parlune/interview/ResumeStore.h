#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// Briefing documents about the candidate, the background of an interview answer when no
// profile is active, kept in Brenvoll/interview-docs.json. The older single résumé file
// (Brenvoll/resume.txt) is taken over once, when there is no readable documents file; it is never
// changed. Main thread only.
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

    // Kept in memory only, for readers that are tested without files.
    explicit ResumeStore(QList<Doc> docs = {}, QObject *parent = nullptr);
    // Loads `docsPath`, or takes over `legacyResumePath` when that gives nothing.
    ResumeStore(QString docsPath, QString legacyResumePath, QObject *parent = nullptr);
    static ResumeStore &shared();

    const QList<Doc> &docs() const { return m_docs; }
    // Every enabled document with a non-blank body as "## " + label + a line break + the
    // trimmed body, joined by a blank line; "" when none qualifies.
    QString enabledBriefing() const;

    // The file form: a compact array of {"id", "label", "body", "enabled"}.
    static QByteArray encode(const QList<Doc> &docs);
    // Nothing unless every document has all four keys with valid values.
    static std::optional<QList<Doc>> decode(const QByteArray &bytes);

private:
    void load(const QString &legacyResumePath);
    void persist();

    QString m_path;
    QList<Doc> m_docs;
};
