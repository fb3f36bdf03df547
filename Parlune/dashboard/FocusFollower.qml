import QtQuick

// Scrolls a page so that the control the keyboard moved to is in view, with a little room
// around it. A control that took the keys from a click is where the user already looks.
Item {
    id: root
    required property Flickable flickable
    property real margin: 16

    readonly property Item keysHolder: Window.activeFocusItem
    onKeysHolderChanged: Qt.callLater(root.show)

    function within(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }
    function show() {
        const view = root.flickable
        const holder = root.keysHolder
        if (!view || !holder || !root.within(holder, view.contentItem))
            return
        if (holder.visualFocus === false)
            return
        const top = holder.mapToItem(view.contentItem, 0, 0).y - root.margin
        const bottom = top + holder.height + 2 * root.margin
        const seen = root.seenHeight(view)
        if (top < view.contentY)
            view.contentY = Math.max(0, top)
        else if (bottom > view.contentY + seen)
            view.contentY = Math.max(0, Math.min(view.contentHeight - view.height, bottom - seen))
    }
    // The height of the page that is seen: the panel around it clips its foot.
    function seenHeight(view) {
        let bottom = view.height
        for (let at = view.parent; at; at = at.parent) {
            if (at.clip)
                bottom = Math.min(bottom, at.mapToItem(view, 0, at.height).y)
        }
        if (view.Window.window)
            bottom = Math.min(bottom, view.mapFromItem(null, 0, view.Window.height).y)
        return Math.max(0, bottom)
    }
}
