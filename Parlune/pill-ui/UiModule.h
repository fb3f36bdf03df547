#pragma once

class QQmlEngine;

// The Parlune.Ui QML module (views and the visual kit) is compiled into the resources.
namespace UiModule {
// Lets the engine resolve `import Parlune.Ui`; every engine that hosts a view calls this once.
void addTo(QQmlEngine &engine);
} // namespace UiModule
