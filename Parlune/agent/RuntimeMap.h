#pragma once

#include <QString>
#include <QUrl>

// RuntimeMap.md: where the application keeps what the agent may need to find (memory,
// persona, archive, skills, logs). Rendered at every launch and written only when it changed.
namespace RuntimeMap {

struct Locations {
    QString memoryBase;   // the memory store's folder
    QString skillsRoot;   // the skills folder
    QString logDirectory; // the message log's folder
};

// Application Support/Parlune/RuntimeMap.md.
QUrl fileUrl();
// The locations of the shared stores.
Locations currentLocations();
QString render(const Locations &locations);

// Rewrites the map file when its text changed; returns whether it wrote.
bool writeIfChanged();
bool writeIfChanged(const QString &path, const Locations &locations);

} // namespace RuntimeMap
