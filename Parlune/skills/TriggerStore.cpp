#include "skills/TriggerStore.h"

#include "platform/AppPaths.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

PARLUNE_LOGGING_CATEGORY(lcTriggerStore, "TriggerStore")

TriggerStore &TriggerStore::shared()
{
    static TriggerStore *instance = new TriggerStore;
    return *instance;
}

TriggerStore::TriggerStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath.isEmpty() ? defaultFilePath() : std::move(filePath))
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    load();
}

QString TriggerStore::defaultFilePath()
{
    return QDir(AppPaths::brenvollDir()).filePath(QStringLiteral("triggers.json"));
}

namespace {
// Where each element of the top-level list starts, for pointing at the one that failed.
QList<qsizetype> elementOffsets(const QByteArray &bytes)
{
    QList<qsizetype> starts;
    int depth = 0;
    bool inString = false;
    bool expectValue = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (expectValue && depth == 1 && c != ']') {
            starts.append(i);
            expectValue = false;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            expectValue = ++depth == 1;
        else if (c == ']' || c == '}')
            --depth;
        else if (c == ',' && depth == 1)
            expectValue = true;
    }
    return starts;
}

// The reader stops at the end of the token it could not take; the user looks for its start.
qsizetype tokenStart(const QByteArray &bytes, qsizetype end)
{
    if (end < 0 || end >= bytes.size())
        return std::clamp<qsizetype>(end, 0, bytes.size());
    const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.'; };
    qsizetype i = end;
    if (bytes.at(i) == '"') {
        --i;
        while (i > 0 && !(bytes.at(i) == '"' && bytes.at(i - 1) != '\\'))
            --i;
        return std::max<qsizetype>(i, 0);
    }
    // A literal cut by the character after it ("tru ") is reported at that character.
    if (!wordChar(bytes.at(i)) && i > 0 && wordChar(bytes.at(i - 1)))
        --i;
    while (i > 0 && wordChar(bytes.at(i)) && wordChar(bytes.at(i - 1)))
        --i;
    return i;
}
} // namespace

void TriggerStore::fail(const QByteArray &bytes, qsizetype offset, const QString &what)
{
    offset = std::clamp<qsizetype>(offset, 0, bytes.size());
    const QByteArray before = bytes.left(offset);
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1;
    m_problem = QStringLiteral("triggers.json, line %1, column %2: %3").arg(line).arg(column).arg(what);
    Log::warning(lcTriggerStore(), QStringLiteral("Brenvoll TriggerStore: %1 (no trigger runs until it is mended; the file is left as it is)")
                                       .arg(m_problem));
}

void TriggerStore::load()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    nlohmann::ordered_json document;
    try {
        document = BoundedJson::parse<nlohmann::ordered_json>(bytes.constData(), bytes.constData() + bytes.size(), JsonFile::maxDepth);
    } catch (const BoundedJson::Error &error) {
        QString what = QString::fromUtf8(error.what());
        if (!error.byte) {
            fail(bytes, 0, what);
            return;
        }
        // The reader's message carries a position of its own; the kind of mistake is what is kept.
        what = what.mid(what.indexOf(QLatin1String(": "), what.indexOf(QLatin1String("parse error"))) + 2);
        fail(bytes, tokenStart(bytes, qsizetype(*error.byte) - 1), what);
        return;
    }
    if (!document.is_array()) {
        const qsizetype start = std::find_if(bytes.begin(), bytes.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); }) - bytes.begin();
        fail(bytes, start, QStringLiteral("the top level is not a list"));
        return;
    }
    QList<Trigger> loaded;
    for (std::size_t i = 0; i < document.size(); ++i) {
        try {
            loaded.append(document[i].get<Trigger>());
        } catch (const std::exception &error) {
            fail(bytes, elementOffsets(bytes).value(qsizetype(i)),
                 QStringLiteral("rule %1: %2").arg(i + 1).arg(QString::fromUtf8(error.what())));
            return;
        }
    }
    m_triggers = std::move(loaded);
}
