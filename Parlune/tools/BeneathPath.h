#pragma once

#include "platform/FileDescriptor.h"

#include <QString>

// Opens and creates paths below an open folder without following any symlink and without
// leaving that folder, so that what a tool touches is the very place the PathPolicy judged:
// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), or one O_NOFOLLOW step per component where the
// kernel lacks it. Relative paths only, "" meaning the folder itself; errors come back as errno
// values (ELOOP for a symlink met on the way).
namespace BeneathPath {
// The allowed folder itself, as an O_PATH descriptor to start from.
FileDescriptor openRoot(const QString &root, int *error);
FileDescriptor open(int root, const QString &relative, int flags, int *error);
// Every missing folder of `relative` made (an existing one is fine); the last one opened as an
// O_PATH folder.
FileDescriptor makePath(int root, const QString &relative, int *error);
// The folder part and the last name of a relative path ("a/b/c" gives "a/b" and "c").
QString folderOf(const QString &relative);
QString nameOf(const QString &relative);
} // namespace BeneathPath
