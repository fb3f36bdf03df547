#pragma once

#include <QString>
#include <QStringList>

// Which of the desktop's portal backends xdg-desktop-portal hands an interface to, found in the
// files it reads itself: the portals configuration of the current desktop (`<desktop>-portals.conf`,
// else `portals.conf`, in the first of its folders that holds one), its `[preferred]` entry for the
// interface or its `default=`, and the `.portal` files that name each backend's bus name, its
// interfaces and (without any configuration) the desktops it is used in. A program of the user that
// only takes a backend's bus name is no backend of this desktop.
class PortalBackendChoice
{
public:
    struct Places {
        QStringList desktops;   // XDG_CURRENT_DESKTOP's names, in order, lower case
        QStringList configDirs; // folders holding the configuration, the first found wins
        QStringList portalDirs; // folders holding the `.portal` files, the first of a name wins
    };

    // Where this session's files are, from its environment: XDG_CURRENT_DESKTOP, the XDG config
    // and data folders (user first, then the system's, then /etc and /usr/share), and
    // XDG_DESKTOP_PORTAL_DIR, which xdg-desktop-portal reads instead of all of them where set.
    static Places ofThisSession();
    // The bus name of the backend that serves `interface`; "" where the files name none.
    static QString backendFor(const QString &interface, const Places &places);
};
