#pragma once

#include <QString>

// Where Parlune keeps its files on this desktop.
namespace AppPaths {
// "Application Support": $XDG_DATA_HOME (default ~/.local/share).
QString applicationSupport();
// Application Support/Parlune and Application Support/Brenvoll, created 0700 on first use.
QString parluneDir();
QString brenvollDir();
// A path as the user reads it: the home folder written as "~".
QString forDisplay(const QString &path);
// $XDG_CONFIG_HOME/Parlune, created 0700; home of the user defaults.
QString configDir();
// The private folder (0700) for recordings and other temporary files; never the shared /tmp.
QString tempDir();
// $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user that only this user can
// open (0700); otherwise tempDir(), with a warning that says why.
QString runtimeDir();
// Why the folder is not private to this user (missing, not a folder, someone else's, not 0700),
// or empty when it is.
QString privateDirProblem(const QString &path);
// A new file path in tempDir() with the given name; files created there should be 0600.
QString tempFile(const QString &name);
// Removes our own leftover recordings (*.wav) from tempDir(); returns how many were removed.
int clearStaleRecordings();

// Creates the folder (and its parents) and sets it to 0700. Returns false when it cannot.
bool ensurePrivateDir(const QString &path);
// Sets a file to 0600.
bool makePrivateFile(const QString &path);
} // namespace AppPaths
