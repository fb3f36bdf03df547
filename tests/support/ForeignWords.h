#pragma once

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

// The texts a view shows that speak of another desktop (its keys, settings, names and gestures),
// of pages this build lacks, or of the code behind the view rather than what the user sees: one
// list for every view test that reads a whole window's texts.
inline QStringList foreignWords(const QStringList &texts)
{
    static const QStringList words = {"⌘", "⌥", "⌃", "Mac ", "Mac.", "Mac'", "macOS", "System Settings", "Globe",
                                      "Neural Engine", "AppleEvents", "History tab", "SHORTCUTS", "Home tab",
                                      "chord disqualifier", "(400)"};
    // Keys and rows are pressed and clicked here, not tapped; the assistant is Parlune.
    static const QRegularExpression names(QStringLiteral("\\b[Tt]ap\\b|\\bTAP\\b|\\bLune\\b|\\bLUNE\\b"));
    // There is no notch here; a count of one is not plural.
    static const QRegularExpression anyCase(QStringLiteral("notch|(?<!\\d)1 entries"), QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QString &text : texts) {
        if (std::any_of(words.begin(), words.end(), [&](const QString &word) { return text.contains(word); })
            || text.contains(names) || text.contains(anyCase))
            found.append(text);
    }
    return found;
}
