#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// The session's clipboard as the other programs read and fill it. The process-wide one is Qt's
// (the X server's selection); a Wayland session installs one that also reaches native Wayland
// programs. Main thread only.
class Clipboard : public QObject
{
    Q_OBJECT

public:
    // The data in each of its formats (MIME types), in the order they were offered.
    using Contents = QList<QPair<QString, QByteArray>>;

    using QObject::QObject;

    // What a paste in another program would get now; empty when the clipboard is empty or
    // cannot be read.
    virtual Contents contents() = 0;
    // Puts `contents` up as this program's own; empty contents leave the clipboard empty.
    virtual void setContents(const Contents &contents) = 0;

    // Whether the compositor's seat holds what this process last put up, straight from us: a native
    // program in front has it already (no bridge carries it over first), and reads it from us.
    virtual bool servesSeat() const { return false; }

    // The text of contents() (UTF-8 text first, then plain text).
    QString text();
    void setText(const QString &text);

    static QString textOf(const Contents &contents);

    // The process-wide clipboard: the one installed at launch, or Qt's.
    static Clipboard &shared();
    static void install(Clipboard *clipboard);

Q_SIGNALS:
    // Another program read the contents we put up.
    void fetched();
};

// The clipboard of Qt's window system (on X11 and Xwayland, the CLIPBOARD selection).
class QtClipboard final : public Clipboard
{
    Q_OBJECT

public:
    using Clipboard::Clipboard;

    Contents contents() override;
    void setContents(const Contents &contents) override;
};
