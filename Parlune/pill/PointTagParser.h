#pragma once

#include "pill/CursorTag.h"

#include <QList>
#include <QString>

// Finds the pointing and clicking tags a model reply carries. Case-sensitive: "[point:1,2]" is
// prose, not a tag. Stateless.
namespace PointTagParser {

// The tag grammar, shared with the display clean-up so that what is acted on is what is hidden.
QString pattern();

// Every complete tag, in text order. A tag whose coordinates do not convert to finite numbers
// is left out: model output must not put infinities into geometry.
QList<CursorTag> extract(const QString &text);

} // namespace PointTagParser
