#include "pill-ui/UiModule.h"

#include "onboarding/KeyboardRows.h"
#include "onboarding/PLColors.h"
#include "onboarding/PLKeyColors.h"
#include "onboarding/PermissionMonitor.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QStyleHints>

// Generated with the module: registers its C++ types (the kit's style, stepper, waveform model).
void qml_register_types_Parlune_Ui();

namespace {
// The onboarding's palettes, key rows and permission monitor, for its views and the settings
// page's permissions list (`import Parlune.Onboarding`).
void registerOnboardingTypes()
{
    static const bool registered = [] {
        const char *uri = "Parlune.Onboarding";
        qmlRegisterSingletonType<PLColors>(uri, 1, 0, "PLColors", [](QQmlEngine *, QJSEngine *) -> QObject * {
            return new PLColors;
        });
        qmlRegisterSingletonType<PLKeyColors>(uri, 1, 0, "PLKeyColors", [](QQmlEngine *, QJSEngine *) -> QObject * {
            return new PLKeyColors;
        });
        qmlRegisterSingletonType<KeyboardRows>(uri, 1, 0, "KeyboardRows", [](QQmlEngine *, QJSEngine *) -> QObject * {
            return new KeyboardRows;
        });
        qmlRegisterType<PermissionMonitor>(uri, 1, 0, "PermissionMonitor");
        return true;
    }();
    Q_UNUSED(registered);
}
} // namespace

void UiModule::addTo(QQmlEngine &engine)
{
    registerOnboardingTypes();
    // The registration unit lives in a static library; taking the function's address keeps the
    // linker from dropping it, and its static registration then runs at start-up.
    static void (*volatile keepRegistration)() = &qml_register_types_Parlune_Ui;
    Q_UNUSED(keepRegistration);
    // The module's qmldir sits at qrc:/Parlune/Ui; Qt 6.4 does not search the resource root.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Text carets stay steady: a blinking one redraws its whole window twice a second for as long
    // as the window is left open with the focus in a field. The pill blinks its own caret on the
    // beat its status dot already redraws on.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}
