#pragma once

#include <QString>

// How to reach Parlune with the keys bound now, for a desktop that shows no tray icon: the
// activation key as the user set it, the pill's hot key (unless another program holds it), the
// dashboard's key, each in this desktop's names, or the keys the desktop's shortcut service bound.
namespace ReachByKeys {

// "Hold Menu to dictate, press Menu or Super+Shift+Space for the chat pill, and press Right Alt
// for the dashboard."
QString keysSentence();
// The whole notice: no tray here, then the keys.
QString withoutTray();

} // namespace ReachByKeys
