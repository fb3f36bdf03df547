#pragma once

#include <QString>

// What the user is told when Parlune cannot read other programs through the accessibility bus:
// what answers lose, and how this desktop turns the bus on.
namespace AccessibilityAdvice {

// What answers miss while accessibility is off, on the desktop named by `desktop` (as below).
QString whatIsLost(const QString &desktop);
// The same, for the desktop of this session.
QString whatIsLost();
// How to turn it on, for the desktop named by `desktop` (XDG_CURRENT_DESKTOP, a colon-separated
// list such as "ubuntu:GNOME").
QString howToTurnOn(const QString &desktop);
// Both, for the desktop of this session.
QString offNotice();

// Whether the program (its window class) is a Chromium-based browser, which keeps its pages off
// the accessibility bus unless started with --force-renderer-accessibility.
bool isChromium(const QString &windowClass);
// The same, or a program built on Chromium under a name of its own (Electron programs): its
// executable sits beside Chromium's runtime files. `pid` is its process.
bool isChromium(const QString &windowClass, qint64 pid);
// Whether the program (its window class) is a browser of the Firefox kind, which keeps its pages
// off the accessibility bus while the bus is off (or its own accessibility is turned off).
bool isFirefox(const QString &windowClass);
// Whether the program is a browser whose pages may be kept off the accessibility bus: what has the
// focus there cannot be read when they are, and may be a password field.
bool hidesPages(const QString &windowClass, qint64 pid);
// Said when such a browser gave no text: the answer came from the screenshot alone.
QString chromiumNoText(const QString &appName);

} // namespace AccessibilityAdvice
