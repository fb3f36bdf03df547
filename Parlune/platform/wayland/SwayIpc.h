#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The framing of sway's command socket (SWAYSOCK, i3's IPC protocol): the magic string, the
// payload's length and the message's type, both in host byte order, then the payload.
namespace SwayIpc {
inline constexpr char magic[] = "i3-ipc";
inline constexpr qsizetype magicSize = sizeof magic - 1;
inline constexpr qsizetype headerSize = magicSize + 2 * qsizetype(sizeof(quint32));

inline constexpr quint32 runCommand = 0;
inline constexpr quint32 subscribe = 2;
inline constexpr quint32 getTree = 4;
inline constexpr quint32 getConfig = 9;
inline constexpr quint32 eventBit = 0x80000000u;
inline constexpr quint32 workspaceEvent = eventBit | 0;
inline constexpr quint32 bindingEvent = eventBit | 5;
// Far more than any message sway sends: a longer length means the stream is not sway's.
inline constexpr quint32 maxPayload = 16 * 1024 * 1024;

// One whole message of `type`.
QByteArray message(quint32 type, const QByteArray &payload);
// Whether every part of a command's answer says it succeeded.
bool allSucceeded(const QByteArray &answer);

// Plain descriptors, for the threads that read the socket without an event loop.
// A connected stream socket to `path`, or -1.
int connectTo(const QString &path);
bool writeMessage(int fd, quint32 type, const QByteArray &payload);
// Moves what has arrived on `fd` into `buffer`; false once the compositor is gone.
bool readAvailable(int fd, QByteArray *buffer);
// Takes one whole message off the front of `buffer`, if it holds one; `broken` when the stream
// is no message of sway's.
bool takeMessage(QByteArray *buffer, quint32 *type, QByteArray *payload, bool *broken);
} // namespace SwayIpc
