#include "pill-ui/UiModule.h"

#include <QQmlEngine>

// Generated with the module: registers its C++ types (the kit's style, stepper, waveform model).
void qml_register_types_Parlune_Ui();

void UiModule::addTo(QQmlEngine &engine)
{
    // The registration unit lives in a static library; taking the function's address keeps the
    // linker from dropping it, and its static registration then runs at start-up.
    static void (*volatile keepRegistration)() = &qml_register_types_Parlune_Ui;
    Q_UNUSED(keepRegistration);
    // The module's qmldir sits at qrc:/Parlune/Ui; Qt 6.4 does not search the resource root.
    engine.addImportPath(QStringLiteral("qrc:/"));
}
