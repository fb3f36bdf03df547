#pragma once

#include "pill-ui/NotchModel.h"

#include <QRect>
#include <QRegion>
#include <QSize>

// Where the notch panel sits and where the pointer opens it, in Qt's y-down screen coordinates.
namespace NotchPlacement {

// What the notch needs of the main screen. X11 reports no notch: the inset and the widths of the
// areas beside it stay 0 on this desktop.
struct Screen {
    QRect frame;
    QRect available; // without the panels docked at its edges
    int topInset = 0; // the notch's height
    int auxiliaryLeftWidth = 0;
    int auxiliaryRightWidth = 0;
};

inline constexpr QSize openSize{980, 480};
inline constexpr QSize closedSize{200, 32};
// Narrowest band over a notch whose side areas leave little room.
inline constexpr int minimumNotchBandWidth = 60;

QSize panelSize(NotchState state);
bool hasHardwareNotch(const Screen &screen);
// Centred on the screen, hanging from the top of its available area (below a top panel).
QRect frame(const Screen &screen, NotchState state);
// The band at the top centre in which a resting pointer opens the notch; it reaches 8 above the
// screen's top edge so that a pointer pushed against the edge is inside.
QRect hotZone(const Screen &screen);
// The open dashboard's silhouette in the panel: it hangs from the top edge, its top corners
// flaring outwards, its bottom corners rounded; the panel below and beside it is left for the
// shadow. Without a compositor the panel is cut to this shape, so no box shows around it.
QRegion openSilhouette();

} // namespace NotchPlacement
