#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writing the files the stores keep, so that a full disk or any other write error never costs
// what the file held before.
//
// QSaveFile is not enough: when the disk fills, Qt 6.4 can rename an empty or cut-off temporary
// file over the original and still report success. Here every byte is checked as it is written,
// the data is flushed to the disk and the temporary file's size compared before the rename.
namespace AtomicFile {

// Replaces the file at `path` with `bytes` (0600). On any failure the temporary file is removed,
// the original stays byte for byte, `error` says why, and SaveFailures hears of it.
bool replace(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Appends `bytes` whole or not at all: a write cut short is taken back, so a log never ends in
// half a line. A new file is created 0600.
bool append(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The temporary file `replace` writes beside `path` before moving it into place: hidden, and
// named after the process that writes it (".<name>.parlune-<pid>-XXXXXX"), so that one left by a
// process that died can be told from one being written now.
QString temporaryTemplate(const QString &path);

// Removes, below each folder, the temporaries of writers that no longer run (left by a kill in
// the middle of a save); never those of a process still running. Returns how many went.
int removeStaleTemporaries(const QStringList &folders);

// Whether a process with this id runs now.
bool processRuns(qint64 pid);

} // namespace AtomicFile
