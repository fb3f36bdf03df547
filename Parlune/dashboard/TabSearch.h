#pragma once

#include <QString>

// The search of the dashboard's lists: blanks around the typed text do not count and letter
// case never does.
namespace TabSearch {

inline QString query(const QString &typed)
{
    return typed.trimmed().toLower();
}

// Whether `field` holds the (already normalised) query; an empty query matches everything.
inline bool matches(const QString &field, const QString &query)
{
    return query.isEmpty() || field.toLower().contains(query);
}

} // namespace TabSearch
