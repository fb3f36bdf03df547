#pragma once

#include <QString>

// Starting a program at login: an XDG autostart entry. Nothing is written until the user asks.
class LoginItem
{
public:
    // `folder` empty: $XDG_CONFIG_HOME/autostart. `arguments` follow the executable on the Exec line.
    LoginItem(QString folder, QString fileName, QString name, QString executable, QString arguments);
    // The desktop's autostart folder, where items go when no folder is given.
    static QString defaultFolder();

    QString path() const;
    // The entry is ours and is not switched off by Hidden=true.
    bool isEnabled() const;
    // Writes or removes the entry; the error's description, or an empty string on success.
    QString setEnabled(bool enabled);

    // The entry's text, the executable quoted as the desktop-entry format asks.
    QByteArray entry() const;
    // The desktop-entry quoting of one Exec argument, as written in the file.
    static QString quotedExecArgument(const QString &argument);

private:
    QString m_folder;
    QString m_fileName;
    QString m_name;
    QString m_executable;
    QString m_arguments;
};
