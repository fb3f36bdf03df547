/*
 * Turns a program's start at login on and off through one desktop-entry file in the autostart
 * folder. The file itself is the only state: isEnabled() reads it afresh, and setEnabled()
 * replaces it with the text from entry() or removes it.
 */
#include "platform/LoginItem.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

LoginItem::LoginItem(QString folder, QString fileName, QString name, QString executable, QString arguments)
    : m_folder(std::move(folder))
    , m_fileName(std::move(fileName))
    , m_name(std::move(name))
    , m_executable(std::move(executable))
    , m_arguments(std::move(arguments))
{
    if (m_folder.isEmpty())
        m_folder = defaultFolder();
}

QString LoginItem::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("autostart"));
}

QString LoginItem::path() const
{
    return QDir(m_folder).filePath(m_fileName);
}

// A backslash in the argument comes out as four, a $ as two backslashes and the $, and 100% as
// 100%%.
QString LoginItem::quotedExecArgument(const QString &argument)
{
    // Inside double quotes, \ " ` $ take a backslash; the string escapes of the file then double
    // every backslash once more, and % is the field-code sign.
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray LoginItem::entry() const
{
    QString exec = quotedExecArgument(m_executable);
    // The arguments are added as they stand, so the caller must pass them already quoted and
    // escaped.
    if (!m_arguments.isEmpty())
        exec += QLatin1Char(' ') + m_arguments;
    // One arg() call fills both places, so a "%2" within the name is not replaced.
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nX-GNOME-Autostart-enabled=true\n")
        .arg(m_name, exec)
        .toUtf8();
}

bool LoginItem::isEnabled() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    // The leading newline ties the match to the start of a line.
    return !text.contains("\nHidden=true");
}

QString LoginItem::setEnabled(bool enabled)
{
    if (!enabled) {
        QFile file(path());
        // A file that is already gone counts as success, so switching off twice is harmless.
        if (file.exists() && !file.remove())
            return file.errorString();
        return {};
    }
    // A line break would end the Exec line, and the rest of the path would be read as further
    // lines of the entry.
    if (m_executable.contains(QLatin1Char('\n')))
        return QStringLiteral("the program's path holds a line break");
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("cannot create ") + m_folder;
    QString error;
    if (!AtomicFile::replace(path(), entry(), &error))
        return error;
    return {};
}
