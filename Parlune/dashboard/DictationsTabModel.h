#pragma once

#include "dictation/DictationLog.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class ClipboardHistory;
class CopyConfirmation;
class PersonalVocabulary;

// The dictations tab: past dictations that match the search, newest first, with copy back,
// delete and clear (both written to the log's file at once), and the personal vocabulary's
// active terms with a reset.
class DictationsTabModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // Dictations in the whole log and in the filtered list.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY entriesChanged)
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)
    // The entry whose row shows "Copied!" (empty when none).
    Q_PROPERTY(QString copiedId READ copiedId NOTIFY copiedIdChanged)
    // The vocabulary's active terms: [{canonical, count}], most heard first.
    Q_PROPERTY(QVariantList vocabularyTerms READ vocabularyTerms NOTIFY vocabularyChanged)
    Q_PROPERTY(int vocabularyCount READ vocabularyCount NOTIFY vocabularyChanged)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        TextRole,
        DateTextRole,
        PastedIntoRole, // empty when the application is not known
        DurationTextRole,
        CopiedRole,
    };

    static constexpr int copiedHoldMs = 1500;
    static inline const QString recopySource = QStringLiteral("Dictation re-copy");

    struct Services {
        DictationLog *log = nullptr;             // null: DictationLog::shared()
        PersonalVocabulary *vocabulary = nullptr; // null: PersonalVocabulary::shared()
        ClipboardHistory *history = nullptr;     // null: ClipboardHistory::shared()
    };

    explicit DictationsTabModel(QObject *parent = nullptr);
    DictationsTabModel(Services services, QObject *parent = nullptr);

    static QList<DictationLog::Entry> filtered(const QList<DictationLog::Entry> &entries, const QString &search);
    // "4.2s" under a minute, else whole minutes and seconds ("1m 5s"); no hours.
    static QString formatDuration(double seconds);

    QString search() const { return m_search; }
    void setSearch(const QString &search);
    int totalCount() const;
    int count() const { return int(m_rows.size()); }
    QString copiedId() const;
    QVariantList vocabularyTerms() const;
    int vocabularyCount() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Puts the text on the clipboard and records it in the clipboard history as a re-copy.
    Q_INVOKABLE void copy(const QString &entryId);
    Q_INVOKABLE void remove(const QString &entryId);
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void resetVocabulary();

Q_SIGNALS:
    void searchChanged();
    void entriesChanged();
    void copiedIdChanged();
    void vocabularyChanged();

private:
    void rebuild();

    QPointer<DictationLog> m_log;
    QPointer<PersonalVocabulary> m_vocabulary;
    QPointer<ClipboardHistory> m_history;
    CopyConfirmation *m_copied;
    QString m_search;
    QList<DictationLog::Entry> m_rows;
};
