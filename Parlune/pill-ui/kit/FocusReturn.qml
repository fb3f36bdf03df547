import QtQuick
import QtQuick.Controls

// Set `target` to a popup, menu or sheet: when it closes, the keys go back to the item that held
// them as it opened, so what is typed next lands where it did before. A choice that gave the keys
// to something else (a rename field) keeps them there.
QtObject {
    id: root
    property QtObject target: null
    property Item holder: null

    property Connections watcher: Connections {
        target: root.target

        function onAboutToShow() {
            const anchor = root.target.parent
            const item = anchor && anchor.Window.window ? anchor.Window.window.activeFocusItem : null
            root.holder = item && !root.within(item, root.popupItem()) ? item : null
        }

        function onClosed() {
            const item = root.holder
            root.holder = null
            if (!item || !item.visible || !item.enabled || !item.Window.window)
                return
            const now = item.Window.window.activeFocusItem
            // Nobody holds the keys, the popup still does, or they fell to a parent of the item.
            if (now && now !== item && !root.within(item, now) && !root.within(now, root.popupItem()))
                return
            item.forceActiveFocus()
        }
    }

    function popupItem() {
        return root.target && root.target.contentItem ? root.target.contentItem.parent : null
    }

    // Whether `item` is `ancestor` or lies inside it.
    function within(item, ancestor) {
        for (let it = item; it && ancestor; it = it.parent) {
            if (it === ancestor)
                return true
        }
        return false
    }
}
