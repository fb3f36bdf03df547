#pragma once

#include "pill/PillModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The pill's home: what a chip click does, and the past-chat rows' hover and rename state, which
// outlives a hide of the pill. Ids are conversation UUIDs as strings.
class PillHomeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PillModel *model READ model WRITE setModel NOTIFY modelChanged)
    // The row under the pointer (its menu shows); "" for none.
    Q_PROPERTY(QString hoveredId READ hoveredId NOTIFY hoveredIdChanged)
    // The row being renamed (at most one); "" for none.
    Q_PROPERTY(QString renamingId READ renamingId NOTIFY renamingChanged)
    Q_PROPERTY(QString renameInput READ renameInput WRITE setRenameInput NOTIFY renamingChanged)

public:
    explicit PillHomeState(QObject *parent = nullptr);

    PillModel *model() const { return m_model; }
    void setModel(PillModel *model);
    QString hoveredId() const { return idText(m_hovered); }
    QString renamingId() const { return idText(m_renaming); }
    QString renameInput() const { return m_renameInput; }
    void setRenameInput(const QString &text);

    // Sends chip `index` as the message. It becomes the selection first, so a chip chosen
    // earlier with the arrow keys does not go out in its place.
    Q_INVOKABLE void chooseSuggestion(int index);

    // The pointer entered or left a row. A leave clears only the row's own claim: events of a
    // quick move can arrive as enter B, leave A.
    Q_INVOKABLE void hoverEnter(const QString &id);
    Q_INVOKABLE void hoverLeave(const QString &id);
    // A click on a row opens its conversation, unless the row is being renamed.
    Q_INVOKABLE void open(const QString &id);
    // The field takes the shown title; another row's unsaved rename is dropped.
    Q_INVOKABLE void beginRename(const QString &id);
    // Return in the field: a title that is blank once trimmed changes nothing; the rename ends.
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void remove(const QString &id);

Q_SIGNALS:
    void modelChanged();
    void hoveredIdChanged();
    void renamingChanged();

private:
    static QString idText(const std::optional<QUuid> &id);
    static std::optional<QUuid> parse(const QString &id);
    ConversationStore *store() const;
    void setHovered(std::optional<QUuid> id);
    void setRenaming(std::optional<QUuid> id, QString input);
    // A deleted row can no longer be hovered or renamed.
    void forgetMissing();

    QPointer<PillModel> m_model;
    QMetaObject::Connection m_storeConnection;
    std::optional<QUuid> m_hovered;
    std::optional<QUuid> m_renaming;
    QString m_renameInput;
};
