#pragma once

#include <QString>
#include <QUrl>

// One loaded skill folder. Identified by `id`, the folder's name.
struct Skill {
    QString id;
    QString name;        // front matter "name", else the folder name
    QString description; // front matter "description", else empty
    QUrl folderUrl;
    QUrl skillFileUrl;   // the folder's SKILL.md

    bool operator==(const Skill &) const = default;
};
