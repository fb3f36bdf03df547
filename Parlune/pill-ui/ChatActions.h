#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// What a chat bubble does outside the chat: open a link from a reply, open a task's report in the
// dashboard.
class ChatActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ChatActions(QObject *parent = nullptr);

    // Opens the notch on the dashboard; the notch controller by default, tests hand in their own.
    static void setNotchOpener(std::function<void()> opener);

    // Opens the link through the URL opener, only when it is an http, https or mailto link:
    // the text it came from is a model's.
    Q_INVOKABLE bool openLink(const QString &link);
    // Shows the task's report: the dashboard's tasks tab with that task, in the notch, opened on
    // purpose so that it takes the keyboard.
    Q_INVOKABLE void openTaskReport(const QString &taskId);
};
