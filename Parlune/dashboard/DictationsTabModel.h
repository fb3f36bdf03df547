#pragma once

#include "dictation/DictationLog.h"

#include "dashboard/ListTabModel.h"

#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class ClipboardHistory;
class CopyConfirmation;
class PersonalVocabulary;

// The dictations tab: past dictations that match the search, newest first, with copy back,
// delete and clear (both written to the log's file at once), and the personal vocabulary's
// active terms with a reset.
class DictationsTabModel : public ListTabModel
{
    Q_OBJECT
    QML_ELEMENT

    // The entry whose row shows "Copied!" (empty when none).
    Q_PROPERTY(QString copiedId READ copiedId NOTIFY copiedIdChanged)
    // The vocabulary's active terms: [{canonical, count}], most heard first.
    Q_PROPERTY(QVariantList vocabularyTerms READ vocabularyTerms NOTIFY vocabularyChanged)
    Q_PROPERTY(int vocabularyCount READ vocabularyCount NOTIFY vocabularyChanged)

public:
    enum Role {
        DateTextRole = FirstOwnRole,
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

    int totalCount() const override;
    int count() const override { return int(m_rows.size()); }
    QString copiedId() const;
    QVariantList vocabularyTerms() const;
    int vocabularyCount() const;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Puts the text on the clipboard and records it in the clipboard history as a re-copy.
    Q_INVOKABLE void copy(const QString &entryId);
    void remove(const QString &entryId) override;
    void clearAll() override;
    Q_INVOKABLE void resetVocabulary();

Q_SIGNALS:
    void copiedIdChanged();
    void vocabularyChanged();

private:
    void filterRows() override;

    QPointer<DictationLog> m_log;
    QPointer<PersonalVocabulary> m_vocabulary;
    QPointer<ClipboardHistory> m_history;
    CopyConfirmation *m_copied;
    QList<DictationLog::Entry> m_rows;
};
