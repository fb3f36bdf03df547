#pragma once

#include <QDateTime>
#include <QString>

// How long ago a record was made, in the short relative style of the dashboard's lists:
// "5 sec. ago", "3 min. ago", "2 hr. ago", "4 days ago", "1 wk. ago", "2 mo. ago", "1 yr. ago"
// ("in …" for a moment still ahead). The largest unit that is at least one wins.
namespace RelativeAge {
QString abbreviated(const QDateTime &when, const QDateTime &now);
} // namespace RelativeAge
