#include "pill-ui/EmojiCatalog.h"

#include <QFile>

namespace {

bool isSkinTone(char32_t codePoint)
{
    return codePoint >= 0x1F3FB && codePoint <= 0x1F3FF;
}

bool &bundledLoaded()
{
    static bool loaded = false;
    return loaded;
}

} // namespace

bool EmojiCatalog::isBundledLoaded()
{
    return bundledLoaded();
}

const QList<EmojiCatalog::Entry> &EmojiCatalog::bundled()
{
    static const QList<Entry> entries = [] {
        bundledLoaded() = true;
        QFile file(QStringLiteral(":/Parlune/Ui/emoji-test.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return QList<Entry>();
        return parse(QString::fromUtf8(file.readAll()));
    }();
    return entries;
}

QList<EmojiCatalog::Entry> EmojiCatalog::parse(QStringView text)
{
    static const QStringView groupTag = u"# group:";
    static const QStringView subgroupTag = u"# subgroup:";
    QList<Entry> entries;
    QString group;
    QString subgroup;
    for (QStringView line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(groupTag)) {
            group = line.mid(groupTag.size()).trimmed().toString();
            continue;
        }
        if (line.startsWith(subgroupTag)) {
            subgroup = line.mid(subgroupTag.size()).trimmed().toString();
            continue;
        }
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // "<code points> ; <status> # <emoji> E<version> <name>"
        const qsizetype semicolon = line.indexOf(u';');
        const qsizetype hash = line.indexOf(u'#');
        if (semicolon < 0 || hash < semicolon)
            continue;
        if (line.mid(semicolon + 1, hash - semicolon - 1).trimmed() != u"fully-qualified")
            continue;

        Entry entry;
        bool valid = true;
        for (QStringView hex : line.left(semicolon).split(u' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint codePoint = hex.toUInt(&ok, 16);
            if (!ok || codePoint > 0x10FFFF) {
                valid = false;
                break;
            }
            entry.emoji += QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1);
            entry.skinToneVariant = entry.skinToneVariant || isSkinTone(codePoint);
        }
        if (!valid || entry.emoji.isEmpty())
            continue;
        // The comment repeats the emoji, then its version, then the name.
        const QList<QStringView> words = line.mid(hash + 1).trimmed().split(u' ', Qt::SkipEmptyParts);
        qsizetype nameStart = 0;
        while (nameStart < words.size() && !(words.at(nameStart).startsWith(u'E') && words.at(nameStart).size() > 1
                                             && words.at(nameStart).at(1).isDigit()))
            ++nameStart;
        QStringList name;
        for (qsizetype i = nameStart + 1; i < words.size(); ++i)
            name.append(words.at(i).toString());
        entry.name = name.join(u' ');
        entry.group = group;
        entry.subgroup = subgroup;
        entries.append(std::move(entry));
    }
    return entries;
}
