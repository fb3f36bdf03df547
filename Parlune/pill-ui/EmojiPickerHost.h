#pragma once

#include "pill-ui/EmojiSearchModel.h"

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Our own emoji picker with a completion: present() opens the pill's picker popup (X11 has no
// desktop-wide character palette) and the completion gets exactly one list entry when the user
// picks one. Closing without a pick (Escape, a click outside) reports nothing and leaves nothing
// behind that could take the next keys; the pill's field gets the focus back.
class EmojiPickerHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A request is waiting for a pick; the pill's popup shows while this is true.
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    // The search field's text; narrows `results`.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(EmojiSearchModel *results READ results CONSTANT)

public:
    // Over the bundled catalog, read when the picker is first presented: most runs never open it.
    explicit EmojiPickerHost(QObject *parent = nullptr);
    EmojiPickerHost(QList<EmojiCatalog::Entry> catalog, QObject *parent = nullptr);

    bool isOpen() const { return m_open; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    EmojiSearchModel *results() const { return m_results; }

    // Opens the picker; `completion` is called once with the picked emoji. A request that has
    // not been answered yet is dropped without its completion being called.
    Q_INVOKABLE void present(const QJSValue &completion);
    // Answers the request with the result at `row`; nothing outside the list.
    Q_INVOKABLE void pick(int row);
    // Ends the request without an answer.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void openChanged();
    void queryChanged();
    // A new request: the popup starts over with an empty search.
    void presented();
    // The request ended, picked or not.
    void closed();

private:
    void close();

    EmojiSearchModel *m_results;
    bool m_bundled = false;
    QJSValue m_completion;
    QString m_query;
    bool m_open = false;
};
