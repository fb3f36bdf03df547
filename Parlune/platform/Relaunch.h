#pragma once

#include <QString>

// A real relaunch of this program: a new instance is started with the same arguments and this one
// quits. The new instance waits for the old one to be gone before it claims the single-instance
// lock, which the old one holds until it exits.
namespace Relaunch {
// The variable that carries the old instance's process id to the new one.
inline const QString predecessorVariable = QStringLiteral("PARLUNE_RELAUNCH_AFTER_PID");

// Starts the new instance, then asks the event loop to quit. False (and no quit) when the
// program could not be started.
bool start();
// In a relaunched instance: waits until the old process has exited, at most `timeoutMs`; returns
// at once otherwise. True when no predecessor is left.
bool waitForPredecessor(int timeoutMs = 15000);
} // namespace Relaunch
