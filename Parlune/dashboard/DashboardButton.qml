import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The dashboard's push button, on pages and in their sheets alike: it takes the page's paper and
// ink (a dark page draws it dark), shows the ring while the keyboard has it, and Return or Enter
// press it as Space does. A button leaves both keys unhandled, and a sheet's buttons sit outside
// the page, where nothing around them would press them.
Button {
    id: control
    palette.button: BrenvollStyle.bone
    palette.buttonText: BrenvollStyle.ink900
    function pressByKey(event) {
        event.accepted = true
        if (!event.isAutoRepeat && control.enabled)
            control.clicked()
    }
    Keys.onReturnPressed: event => control.pressByKey(event)
    Keys.onEnterPressed: event => control.pressByKey(event)
    DashboardFocusRing { shown: control.visualFocus; cornerRadius: 3 }
}
