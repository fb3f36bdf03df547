#pragma once

#include "platform/FrontmostApplication.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"

#include <QProcess>

inline bool xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments);
}

// What xprop prints for one property of a window.
inline QString xprop(quint64 window, const QString &property)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), property});
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of a form's field as the form last reported it in `output`: the test forms (the paste
// target, the GTK password form) print "TEXT <number> <text>" at every change.
inline QString lastReportedText(const QByteArray &output)
{
    const QList<QByteArray> lines = output.split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->startsWith("TEXT ")) {
            const QByteArray rest = it->mid(5);
            const qsizetype space = rest.indexOf(' ');
            return space < 0 ? QString() : QString::fromUtf8(rest.mid(space + 1));
        }
    }
    return {};
}

// The paste-target window on the test desktop: started, made the active window, and read back
// ("READY", then "TEXT <n> <text>" whenever its text changes).
class PasteTarget
{
public:
    QProcess &process = m_child.process;
    QString text;

    // Starts it and activates it until `frontmost` reports it in front.
    bool startInFront(const FrontmostApplication &frontmost)
    {
        process.start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
        if (!EventLoop::runUntil([&] { read(); return m_ready; }, 20000))
            return false;
        return EventLoop::runUntil(
            [&] {
                const auto app = frontmost.frontmost();
                if (app && app->pid == process.processId())
                    return true;
                xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(process.processId()),
                         QStringLiteral("windowactivate")});
                EventLoop::runFor(100);
                return false;
            },
            20000);
    }

    void read()
    {
        m_buffer += process.readAllStandardOutput();
        qsizetype newline;
        while ((newline = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            if (line == "READY")
                m_ready = true;
            else if (line.startsWith("TEXT "))
                text = lastReportedText(line);
        }
    }

private:
    ChildProcess m_child;
    QByteArray m_buffer;
    bool m_ready = false;
};
