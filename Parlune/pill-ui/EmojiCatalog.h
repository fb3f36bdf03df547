#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The emoji a picker offers, read from Unicode's emoji-test.txt: only fully-qualified entries,
// each one whole (a ZWJ or flag sequence is one entry), in the file's order.
class EmojiCatalog
{
public:
    struct Entry {
        QString emoji;
        QString name;     // "grinning face", "waving hand: light skin tone"
        QString group;    // "Smileys & Emotion"
        QString subgroup; // "face-smiling"
        bool skinToneVariant = false; // carries a skin-tone modifier
        bool operator==(const Entry &other) const = default;
    };

    // The catalog built from the emoji-test.txt compiled into the resources, read at the first call.
    static const QList<Entry> &bundled();
    // bundled() has been read (a few thousand entries held for the rest of the run).
    static bool isBundledLoaded();
    // Lines that are not a fully-qualified entry (comments, other statuses, bad lines) are skipped.
    static QList<Entry> parse(QStringView text);
};
