#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class MemoryStore;

// The memory tab: what memory.md holds (as facts and as the raw file), the persona of SOUL.md
// and the archived versions of the facts. It never writes the files: clearing (after the user
// confirms) and opening are the store's. Reloads whenever the store reports a change.
class MemoryTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString memoryText READ memoryText NOTIFY reloaded)
    Q_PROPERTY(QString soulText READ soulText NOTIFY reloaded)
    Q_PROPERTY(QStringList facts READ facts NOTIFY reloaded)
    // The chip's trailing text: "empty", "1 fact", "12 facts".
    Q_PROPERTY(QString factsLabel READ factsLabel NOTIFY reloaded)
    Q_PROPERTY(bool memoryEmpty READ memoryEmpty NOTIFY reloaded)
    // The newest archived versions shown: [{path, label}], at most shownArchiveCount.
    Q_PROPERTY(QVariantList archive READ archive NOTIFY reloaded)
    Q_PROPERTY(int archiveCount READ archiveCount NOTIFY reloaded)
    // Whether the clear confirmation is up.
    Q_PROPERTY(bool confirmingClear READ confirmingClear NOTIFY confirmingClearChanged)

public:
    static constexpr int shownArchiveCount = 8;

    // Over MemoryStore::shared().
    explicit MemoryTabModel(QObject *parent = nullptr);
    explicit MemoryTabModel(MemoryStore *store, QObject *parent = nullptr);

    // The facts of a memory file: its non-empty lines that are not headings, without a leading
    // "- " or "* ".
    static QStringList factsOf(const QString &memoryText);
    static QString factsLabelOf(const QString &memoryText);
    // "Mar 4 2025, 09:05 UTC" for an archive named by its UTC time, else the name itself.
    static QString prettyArchiveLabel(const QUrl &file);

    QString memoryText() const { return m_memoryText; }
    QString soulText() const { return m_soulText; }
    QStringList facts() const { return factsOf(m_memoryText); }
    QString factsLabel() const { return factsLabelOf(m_memoryText); }
    bool memoryEmpty() const { return m_memoryText.isEmpty(); }
    QVariantList archive() const;
    int archiveCount() const { return int(m_archive.size()); }
    bool confirmingClear() const { return m_confirmingClear; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void openMemoryInEditor();
    Q_INVOKABLE void openSoulInEditor();
    // Shows an archived version selected in the file manager.
    Q_INVOKABLE void showArchived(const QString &path);
    Q_INVOKABLE void requestClear();
    // Archives and removes memory.md through the store, then reloads.
    Q_INVOKABLE void confirmClear();
    Q_INVOKABLE void cancelClear();

Q_SIGNALS:
    void reloaded();
    void confirmingClearChanged();

private:
    void setConfirmingClear(bool value);

    QPointer<MemoryStore> m_store;
    QString m_memoryText;
    QString m_soulText;
    QList<QUrl> m_archive;
    bool m_confirmingClear = false;
};
