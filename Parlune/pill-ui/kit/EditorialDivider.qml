import QtQuick
import Parlune.Ui

// A hairline rule as wide as it is laid out.
Rectangle {
    implicitHeight: 0.5
    color: BrenvollStyle.hairline
}
