#pragma once

#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder, so that nothing a test does
// touches a real home. Installed once per test executable, before the application exists.
namespace TestHome {
void install();
QString root();
} // namespace TestHome
