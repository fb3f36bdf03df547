#pragma once

#include <QString>

#include <optional>

// Moves a file or folder to a name where nothing exists, and never replaces anything that
// appears there meanwhile (plain rename() would). Each place is a folder descriptor and a name in
// it (AT_FDCWD and a path work too); no symlink is followed on the way, so a folder swapped for
// a link after it was opened leads nowhere. Each function answers nothing on success and the
// system's description of the error otherwise; a failed move leaves the source as it was.
namespace FileMover {
// renameat2(RENAME_NOREPLACE); where the file system refuses the flag, moveByLink; across file
// systems, moveByCopy.
std::optional<QString> move(int fromFolder, const QString &from, int toFolder, const QString &to);
// link then unlink for files; for a folder, an exclusive empty folder that rename() may then
// replace (it fails once anything else is put there).
std::optional<QString> moveByLink(int fromFolder, const QString &from, int toFolder, const QString &to);
// Copies contents, mode and times (folders recursively) to the destination, created
// exclusively, then removes the source. A failed copy removes what it copied.
std::optional<QString> moveByCopy(int fromFolder, const QString &from, int toFolder, const QString &to);
// Copies the regular file open as `source` (anything else is refused) to a new file `to`.
std::optional<QString> copyFile(int source, int toFolder, const QString &to);

std::optional<QString> move(const QString &source, const QString &destination);
std::optional<QString> moveByLink(const QString &source, const QString &destination);
std::optional<QString> moveByCopy(const QString &source, const QString &destination);
} // namespace FileMover
