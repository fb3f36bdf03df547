#pragma once

// `parlune --gesture NAME PHASE`: what a desktop's key binding runs. Hands the gesture to the
// running instance and leaves; starts no application of its own.
namespace GestureCommand {

// Whether the command line asks for a gesture (its first argument is --gesture).
bool isRequested(int argc, char **argv);
// Runs `parlune-gesture` from beside this binary with the same command line (it never returns
// then); returns when there is none.
void handOverToSender(char **argv);
// The gesture handed over from this process, where there is no sender beside it. 0 when the
// running instance took the gesture; 1 (with a line on standard error) when none runs; 2 for a
// command line it does not know.
int run(int argc, char **argv);

} // namespace GestureCommand
