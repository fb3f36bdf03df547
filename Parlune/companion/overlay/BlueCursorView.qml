import QtQuick
import Parlune.Ui

// The companion of one screen, drawn from its BlueCursorModel in its overlay window's pixels
// around the model's view cursor, which stays put while the window follows the pointer. The
// model does every motion (springs, flight, fades); this file only places and paints.
Item {
    id: root
    required property var model
    readonly property point cursor: root.model.viewCursor
    readonly property var companion: root.model.companion

    width: root.model.screenFrame.width
    height: root.model.screenFrame.height

    // The welcome bubble and the onboarding prompt hang beside the companion like the pointing
    // bubble; they share one measured size, and the later one measured wins.
    CompanionBubble {
        id: welcome
        objectName: "welcomeBubble"
        visible: root.model.showsWelcomeBubble
        text: root.model.welcomeText
        fill: root.model.companionBlue
        softEdges: root.model.softEdges
        x: root.cursor.x + 10
        y: root.cursor.y + 18 - height / 2
        opacity: root.model.bubbleOpacity
        onVisibleChanged: if (visible) root.model.bubbleSize = Qt.size(width, height)
        onWidthChanged: if (visible) root.model.bubbleSize = Qt.size(width, height)
        onHeightChanged: if (visible) root.model.bubbleSize = Qt.size(width, height)
    }

    // The onboarding video frame: the companion's player, or nothing at all without one.
    Item {
        id: videoFrame
        objectName: "onboardingVideoFrame"
        x: root.cursor.x + 10
        y: root.cursor.y + 18
        width: 330
        height: 186
        opacity: root.model.onboardingVideoOpacity
        visible: opacity > 0 && root.model.onboardingVideoPlayer !== null

        Image {
            visible: root.model.softEdges && video.hasFrame
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2 + 6
            source: visible ? "image://companion/video-shadow" : ""
            opacity: root.model.onboardingVideoShadowOpacity
        }
        OnboardingVideoFrame {
            id: video
            objectName: "onboardingVideo"
            anchors.fill: parent
            radius: 10
            player: root.model.onboardingVideoPlayer
            active: videoFrame.visible
        }
    }

    CompanionBubble {
        id: prompt
        objectName: "onboardingPromptBubble"
        visible: root.model.showsOnboardingPrompt
        text: root.model.onboardingPromptText
        fill: root.model.companionBlue
        softEdges: root.model.softEdges
        x: root.cursor.x + 10
        y: root.cursor.y + 18 - height / 2
        opacity: root.model.onboardingPromptOpacity
        onVisibleChanged: if (visible) root.model.bubbleSize = Qt.size(width, height)
        onWidthChanged: if (visible) root.model.bubbleSize = Qt.size(width, height)
        onHeightChanged: if (visible) root.model.bubbleSize = Qt.size(width, height)
    }

    // What went wrong in the last voice turn, where the user is looking.
    CompanionBubble {
        id: voiceTurnError
        objectName: "voiceTurnErrorBubble"
        visible: root.model.showsVoiceTurnError
        text: root.model.voiceTurnErrorText
        fill: root.model.companionBlue
        softEdges: root.model.softEdges
        label.objectName: "voiceTurnErrorText"
        // A long message wraps rather than running across the screen.
        maximumTextWidth: 280
        x: root.cursor.x + 10
        y: root.cursor.y + 18 - height / 2
        opacity: root.model.voiceTurnErrorOpacity
        onWidthChanged: root.model.voiceTurnErrorSize = Qt.size(width, height)
        onHeightChanged: root.model.voiceTurnErrorSize = Qt.size(width, height)
        Component.onCompleted: root.model.voiceTurnErrorSize = Qt.size(width, height)
    }

    // The pointing bubble.
    CompanionBubble {
        id: bubble
        objectName: "navigationBubble"
        visible: root.model.showsNavigationBubble
        text: root.model.navigationBubbleText
        fill: root.model.companionBlue
        softEdges: root.model.softEdges
        glowOpacity: (1 - bubble.scale) + 0.5
        label.objectName: "navigationBubbleText"
        x: root.cursor.x + 10
        y: root.cursor.y + 18 - height / 2
        scale: root.model.navigationBubbleScale
        opacity: root.model.navigationBubbleOpacity
        onWidthChanged: root.model.navigationBubbleSize = Qt.size(width, height)
        onHeightChanged: root.model.navigationBubbleSize = Qt.size(width, height)
        Component.onCompleted: root.model.navigationBubbleSize = Qt.size(width, height)
    }

    // The arrowhead, painted once; turned and scaled here.
    Image {
        objectName: "arrowhead"
        source: root.model.softEdges ? "image://companion/arrowhead-soft" : "image://companion/arrowhead"
        x: root.cursor.x - width / 2
        y: root.cursor.y - height / 2
        rotation: root.model.triangleRotationDegrees
        scale: root.model.flightScale
        opacity: root.model.arrowheadOpacity
        visible: opacity > 0
        smooth: true
    }

    // The waveform while listening.
    Row {
        objectName: "waveform"
        x: root.cursor.x - width / 2
        y: root.cursor.y - height / 2
        height: 22
        spacing: 2
        opacity: root.model.waveformOpacity
        visible: opacity > 0

        Repeater {
            model: root.model.bars
            Item {
                id: slot
                required property QtObject modelData
                width: 3
                height: 22
                Rectangle {
                    // The bar's soft shadow, where a compositor blends it.
                    visible: root.model.softEdges
                    anchors.centerIn: bar
                    width: bar.width + 3
                    height: bar.height + 3
                    radius: 3
                    color: Qt.rgba(0, 0, 0, 0.25)
                }
                Rectangle {
                    id: bar
                    anchors.verticalCenter: parent.verticalCenter
                    width: 3
                    height: slot.modelData.height
                    radius: 1.5
                    color: root.companion && root.companion.isAICommandActive ? root.model.aiCommandColor : "white"
                    opacity: slot.modelData.opacity
                }
            }
        }
    }

    // The spinner while an answer is prepared.
    Image {
        objectName: "spinner"
        source: root.model.softEdges ? "image://companion/spinner-soft" : "image://companion/spinner"
        x: root.cursor.x - width / 2
        y: root.cursor.y - height / 2
        rotation: root.model.spinnerAngle
        opacity: root.model.spinnerOpacity
        visible: opacity > 0
        smooth: true
    }
}
