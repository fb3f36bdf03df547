#include "pill-ui/UiModule.h"

#include <QQmlEngine>

void UiModule::addTo(QQmlEngine &engine)
{
    // The module's qmldir sits at qrc:/Parlune/Ui; Qt 6.4 does not search the resource root.
    engine.addImportPath(QStringLiteral("qrc:/"));
}
