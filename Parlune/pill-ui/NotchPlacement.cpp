#include "pill-ui/NotchPlacement.h"

#include <algorithm>

namespace NotchPlacement {

QSize panelSize(NotchState state)
{
    return state == NotchState::Open ? openSize : closedSize;
}

bool hasHardwareNotch(const Screen &screen)
{
    return screen.topInset > 0;
}

QRect frame(const Screen &screen, NotchState state)
{
    const QSize size = panelSize(state);
    const int centre = screen.frame.x() + screen.frame.width() / 2;
    return QRect(QPoint(centre - size.width() / 2, screen.available.top()), size);
}

QRect hotZone(const Screen &screen)
{
    const int centre = screen.frame.x() + screen.frame.width() / 2;
    int width = 200;
    int height = 40;
    if (hasHardwareNotch(screen)) {
        width = std::max(screen.frame.width() - screen.auxiliaryLeftWidth - screen.auxiliaryRightWidth, minimumNotchBandWidth);
        height = screen.topInset + 8;
    }
    return QRect(centre - width / 2, screen.frame.top() - 8, width, height);
}

} // namespace NotchPlacement
