#pragma once

#include "platform/DesktopShortcutStatus.h"

#include <QList>
#include <QString>
#include <QStringList>

// GNOME's own key bindings, read from its settings (GSettings, whatever backend the session
// uses) under the schemas installed here: the window manager's, the shell's, mutter's and the
// media keys'. A schema that is not installed is left out.
namespace GnomeKeyBindings {

// The schemas that hold GNOME's bindings.
QStringList schemas();
// Whether `desktop` ($XDG_CURRENT_DESKTOP) is GNOME.
bool isGnome(const QString &desktop);
// Every accelerator bound in `schemas`, with what it does (the key's summary in its schema, or
// its name). Empty and disabled keys are left out.
QList<DesktopShortcutStatus::DesktopBinding> read(const QStringList &schemaIds = schemas());

} // namespace GnomeKeyBindings
