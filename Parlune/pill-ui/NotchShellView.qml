import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The notch panel's content: the dashboard inside a silhouette that grows out of a small shape at
// the top centre when the notch opens, and shrinks back and fades out when it closes. It follows
// `model.isOpen` only; the controller has grown the panel before it opens and shrinks it after.
Item {
    id: root

    required property QtObject model
    property bool hasHardwareNotch: false // the drawing is the same either way
    property QtObject nav
    property QtObject auth

    readonly property bool isOpen: model.isOpen
    readonly property size openSize: Qt.size(980, 460)
    readonly property size closedSize: Qt.size(200, 32)
    readonly property color primary: BrenvollStyle.label

    // Opening and closing springs.
    readonly property real response: isOpen ? 0.42 : 0.45
    readonly property real damping: isOpen ? 0.8 : 1.0

    // Hit testing only while open: closed, nothing here takes a click.
    enabled: isOpen
    // Without a compositor the transparent part of the panel would show black: the backdrop then
    // fills the panel to its edges, and nothing fades through black.
    opacity: Compositing.active ? Math.max(0, Math.min(1, fade.value)) : 1

    // Without a compositor the shell would grow and shrink inside the opaque panel, a box around
    // it: it shows at its size at once, and the controller unmaps it as it closes.
    readonly property bool animated: Compositing.active

    SpringValue { id: silhouetteWidth; to: root.isOpen ? root.openSize.width : root.closedSize.width; response: root.response; dampingFraction: root.damping; immediate: !root.animated }
    SpringValue { id: silhouetteHeight; to: root.isOpen ? root.openSize.height : root.closedSize.height; response: root.response; dampingFraction: root.damping; immediate: !root.animated }
    SpringValue { id: topRadius; to: root.isOpen ? 19 : 6; response: root.response; dampingFraction: root.damping; immediate: !root.animated }
    SpringValue { id: bottomRadius; to: root.isOpen ? 24 : 14; response: root.response; dampingFraction: root.damping; immediate: !root.animated }
    SpringValue { id: fade; to: root.isOpen ? 1 : 0; response: root.response; dampingFraction: root.damping; immediate: !root.animated }

    Component.onCompleted: {
        silhouetteWidth.jump(silhouetteWidth.to)
        silhouetteHeight.jump(silhouetteHeight.to)
        topRadius.jump(topRadius.to)
        bottomRadius.jump(bottomRadius.to)
        fade.jump(fade.to)
    }

    // Escape steps back inside the dashboard's page before it closes the panel.
    function stepBack() { return dashboard.stepBack() }

    // The user closing the notch closes the sign-in form in it: a browser sign-in started there
    // stops waiting. The notch closing itself as the browser comes forward is not such a close.
    Connections {
        target: root.model
        function onClosedByUser() { dashboard.shell.signInForm.dismiss() }
    }

    Rectangle {
        objectName: "opaqueBackdrop"
        anchors.fill: parent
        visible: !Compositing.active
        color: BrenvollStyle.windowBackground
    }

    Item {
        id: silhouette
        objectName: "silhouette"
        x: Math.round((root.width - width) / 2)
        y: 0
        width: silhouetteWidth.value
        height: silhouetteHeight.value

        // Open, the dashboard's paper reaches the rounded bottom edge (the content is clipped
        // above the corners, so the band under it shows this fill).
        NotchHangShape {
            objectName: "silhouetteFill"
            anchors.fill: parent
            topCornerRadius: topRadius.value
            bottomCornerRadius: bottomRadius.value
            fillColor: root.isOpen ? BrenvollStyle.paper : BrenvollStyle.windowBackground
        }

        // The content is clipped to the silhouette's inner rectangle, between the flares and
        // above the rounded bottom corners; the shape's fill is its background.
        Item {
            id: window
            x: topRadius.value
            width: Math.max(0, parent.width - 2 * topRadius.value)
            height: Math.max(0, parent.height - bottomRadius.value)
            clip: true

            Item {
                id: content
                objectName: "content"
                // The full-size panel content stays put while the window over it grows.
                x: (root.width - root.openSize.width) / 2 - silhouette.x - window.x
                width: root.openSize.width
                height: root.openSize.height

                DashboardView {
                    id: dashboard
                    objectName: "dashboard"
                    anchors.fill: parent
                    anchors.leftMargin: 22
                    anchors.rightMargin: 22
                    nav: root.nav
                    auth: root.auth
                    // Kept while it still shows, shrinking and fading out.
                    active: root.isOpen || fade.value > 0.01
                }

                MouseArea {
                    id: closeButton
                    objectName: "closeButton"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.topMargin: 14
                    anchors.rightMargin: 26
                    width: 18
                    height: 18
                    hoverEnabled: true
                    opacity: root.isOpen ? 1 : 0
                    cursorShape: Qt.ArrowCursor
                    onClicked: root.model.requestClose()

                    ToolTip.visible: containsMouse
                    ToolTip.delay: 600
                    ToolTip.text: "Close (Esc)"

                    SymbolIcon {
                        anchors.fill: parent
                        name: "xmark.circle.fill"
                        size: 18
                        color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.55)
                        secondaryColor: BrenvollStyle.windowBackground
                    }
                    // The last stop of Tab, after the page.
                    FocusStop {
                        cornerRadius: 6
                        onActivated: root.model.requestClose()
                    }
                }
            }
        }

        NotchHangShape {
            objectName: "hairline"
            anchors.fill: parent
            topCornerRadius: topRadius.value
            bottomCornerRadius: bottomRadius.value
            strokeColor: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.08)
            strokeWidth: 0.5
        }
    }
}
