import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The profile page: the long-term memory or the interview profiles, one at a time. Leaving a
// section discards its page; coming back builds it afresh.
Rectangle {
    id: page
    objectName: "meTab"

    // "memory" or "profiles".
    property string section: "memory"

    color: BrenvollStyle.paper

    Row {
        id: picker
        objectName: "sectionPicker"
        y: 24
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(320, page.width - 80)
        height: 26

        Repeater {
            model: [{ key: "memory", label: "Memory" }, { key: "profiles", label: "Profiles" }]
            delegate: Rectangle {
                required property var modelData
                readonly property bool selected: page.section === modelData.key
                objectName: modelData.key + "Segment"
                width: picker.width / 2
                height: picker.height
                radius: 6
                color: selected ? BrenvollStyle.bone : "transparent"
                border.width: 0.6
                border.color: BrenvollStyle.hairline
                Text {
                    anchors.centerIn: parent
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: parent.selected ? Font.DemiBold : Font.Normal
                    color: BrenvollStyle.ink900
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.section = modelData.key
                }
                FocusStop {
                    onActivated: page.section = modelData.key
                }
            }
        }
    }

    Loader {
        id: sectionPage
        objectName: "sectionPage"
        anchors.top: picker.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        source: page.section === "memory" ? Qt.resolvedUrl("MemoryTab.qml")
                                          : Qt.resolvedUrl("../interview/InterviewProfilesList.qml")
        // The profiles page is built beside this one; until it loads, the dashboard's empty state.
        onStatusChanged: {
            if (status === Loader.Error && page.section === "profiles" && !String(source).endsWith("EmptyTab.qml"))
                setSource(Qt.resolvedUrl("EmptyTab.qml"), {
                    title: "Profiles",
                    systemImage: "person.crop.circle",
                    message: "Interview profiles will show up here."
                })
        }
    }
}
