#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The user-facing names of the built-in skills: a friendly name, a plain description, a sample
// request and an icon for each. A skill the user made has no entry.
namespace SkillCatalog {

struct Entry {
    QString friendlyName;
    QString plainDescription;
    QString samplePrompt;
    QString icon; // a symbol name
    bool operator==(const Entry &) const = default;
};

// Keyed by skill id, exact and case-sensitive.
const QHash<QString, Entry> &entries();
std::optional<Entry> entry(const QString &skillId);

} // namespace SkillCatalog
