pragma Singleton
import QtQuick

// The kit's palette. Every colour follows the applied appearance, which the application sets
// through its palette (dark when the window colour is dark).
QtObject {
    readonly property SystemPalette system: SystemPalette {}
    readonly property bool dark: system.window.hslLightness < 0.5

    readonly property color paper: dark ? Qt.rgba(0.051, 0.051, 0.055, 1) : Qt.rgba(0.961, 0.945, 0.918, 1)
    readonly property color ink900: dark ? Qt.rgba(0.961, 0.945, 0.918, 1) : Qt.rgba(0.039, 0.039, 0.043, 1)
    readonly property color ink600: dark ? Qt.rgba(0.639, 0.639, 0.651, 1) : Qt.rgba(0.357, 0.357, 0.369, 1)
    readonly property color ink400: dark ? Qt.rgba(0.420, 0.420, 0.431, 1) : Qt.rgba(0.600, 0.600, 0.612, 1)
    readonly property color hairline: dark ? Qt.rgba(0.961, 0.945, 0.918, 0.12) : Qt.rgba(0.039, 0.039, 0.043, 0.15)

    // The bundled mono face when it is installed, else the desktop's monospace.
    readonly property string monoFamily: Qt.fontFamilies().indexOf("Departure Mono") >= 0 ? "Departure Mono" : "monospace"

    // A bundled icon by its symbol name.
    function icon(name) {
        return "qrc:/Parlune/Ui/Resources/icons/" + name + ".svg"
    }
}
