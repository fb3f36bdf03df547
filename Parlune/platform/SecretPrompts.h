#pragma once

#include "platform/FrontmostApplication.h"

#include <QString>

// The desktop's own password dialogs: the keyring's prompts (gcr's prompter, gnome-keyring's and
// KWallet's dialogs), polkit authentication agents, pinentry and ssh-askpass. Text meant for the
// user's program must never be typed into one: it would become the password they are choosing
// or giving.
namespace SecretPrompts {

// Whether an identifier (window class, application id) or process name is one of them.
bool isSecretPrompt(const QString &identifier);
// Whether `app` is one, by its identifier, its name, or the name of its process.
bool isSecretPrompt(const FrontmostApplication::App &app);
// Whether one is the frontmost application of `source`.
bool inFront(const FrontmostApplication &source = FrontmostApplication::shared());

} // namespace SecretPrompts
