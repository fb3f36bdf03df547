/*
 * Keeps the profiles in memory and mirrors them to two places: the list goes to a JSON file, the
 * active identifier to the user defaults. Each change is made in memory first, then written, and
 * changed() comes last, so listeners read the new state. The file is rewritten as a whole through
 * encode(), and decode() accepts it only as a whole. A store without a path or defaults runs the
 * same methods, with the writes returning early.
 */
#include "interview/InterviewProfileStore.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateCodec.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

PARLUNE_LOGGING_CATEGORY(lcInterviewProfileStore, "InterviewProfileStore")

namespace {
using json = nlohmann::ordered_json;

// Gives the 36-character form that parseUuid() requires, in upper case.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// QUuid::fromString() also takes text in braces, which is 38 characters long; the length check
// turns that down. A null identifier is what Qt returns for malformed text, so it counts as a
// failure too.
std::optional<QUuid> parseUuid(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() || text.size() != 36)
        return std::nullopt;
    return id;
}

// A missing key and a value of another type give the same empty result. find() is used because it
// neither throws nor inserts when the key is absent.
std::optional<QString> stringField(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// is_number() is true for integers as well as fractions, so a date written as a whole number of
// seconds is read too.
std::optional<QDateTime> dateField(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return DateCodec::fromReferenceSeconds(it->get<double>());
}
} // namespace

// Leaves m_path empty and m_defaults null, which is what makes persist() and persistActive()
// return without writing.
InterviewProfileStore::InterviewProfileStore(QList<InterviewProfile> profiles, std::optional<QUuid> activeProfileID,
                                             QObject *parent)
    : QObject(parent)
    , m_clock(&Clock::system())
    , m_profiles(std::move(profiles))
    , m_activeProfileID(activeProfileID)
{
}

InterviewProfileStore::InterviewProfileStore(QString path, UserDefaults *defaults, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_defaults(defaults)
    , m_clock(clock ? clock : &Clock::system())
{
    // No changed() is emitted for the loaded state, as nothing can be connected to the object yet.
    load();
}

InterviewProfileStore &InterviewProfileStore::shared()
{
    // Created on the first call and never deleted, so references to it stay valid until the
    // process ends, even during static destruction.
    static InterviewProfileStore *store = new InterviewProfileStore(defaultPath(), &UserDefaults::standard());
    return *store;
}

QString InterviewProfileStore::defaultPath()
{
    return QDir(AppPaths::parluneDir()).filePath(QStringLiteral("interview-profiles.json"));
}

std::optional<InterviewProfile> InterviewProfileStore::activeProfile() const
{
    // The identifier may be set while no profile has it; the lookup then gives nothing, just as if
    // none were active.
    return m_activeProfileID ? profile(*m_activeProfileID) : std::nullopt;
}

std::optional<InterviewProfile> InterviewProfileStore::profile(const QUuid &id) const
{
    for (const InterviewProfile &profile : m_profiles) {
        if (profile.id == id)
            return profile;
    }
    return std::nullopt;
}

void InterviewProfileStore::add(InterviewProfile profile)
{
    // Only updatedAt is stamped; createdAt stays as the caller passed it.
    profile.updatedAt = now();
    m_profiles.append(std::move(profile));
    if (!m_activeProfileID) {
        // Read back from the list because `profile` has been moved from.
        m_activeProfileID = m_profiles.last().id;
        persistActive();
    }
    persist();
    Q_EMIT changed();
}

void InterviewProfileStore::update(InterviewProfile profile)
{
    // The identifier is the key and stays the same, so the position in the list and the active
    // choice need no change.
    for (InterviewProfile &stored : m_profiles) {
        if (stored.id == profile.id) {
            profile.updatedAt = now();
            stored = std::move(profile);
            persist();
            Q_EMIT changed();
            return;
        }
    }
}

void InterviewProfileStore::remove(const QUuid &id)
{
    // An identifier that is not stored removes nothing, yet the file is still written and
    // changed() still emitted.
    m_profiles.removeIf([&](const InterviewProfile &profile) { return profile.id == id; });
    if (m_activeProfileID == id) {
        // Runs after the removal, so first() cannot be the removed profile. With A, B and C stored
        // and A active, removing A makes B active; removing the only profile leaves none active.
        m_activeProfileID = m_profiles.isEmpty() ? std::nullopt : std::optional(m_profiles.first().id);
        persistActive();
    }
    persist();
    Q_EMIT changed();
}

void InterviewProfileStore::setActive(const QUuid &id)
{
    // Keeps a choice made here from naming a profile that is not stored.
    if (!profile(id))
        return;
    m_activeProfileID = id;
    persistActive();
    Q_EMIT changed();
}

QByteArray InterviewProfileStore::encode(const QList<InterviewProfile> &profiles)
{
    // Created as an array explicitly, so that an empty list is written as [] and not as null,
    // which decode() would refuse.
    json list = json::array();
    for (const InterviewProfile &profile : profiles) {
        // A braced list of pairs that start with strings becomes a JSON object, and ordered_json
        // keeps the keys in the order given here.
        list.push_back({
            {"id", uuidText(profile.id).toStdString()},
            {"name", profile.name.toStdString()},
            {"resumeText", profile.resumeText.toStdString()},
            {"jobDescription", profile.jobDescription.toStdString()},
            {"companyInfo", profile.companyInfo.toStdString()},
            {"notes", profile.notes.toStdString()},
            {"createdAt", DateCodec::toReferenceSeconds(profile.createdAt)},
            {"updatedAt", DateCodec::toReferenceSeconds(profile.updatedAt)},
        });
    }
    return JsonFile::encode(json{{"profiles", list}}, JsonFile::Style::Compact);
}

// One bad item rejects the whole list, so load() never takes over part of a file that the next
// persist() would then overwrite. Extra keys are ignored and are not written back.
std::optional<QList<InterviewProfile>> InterviewProfileStore::decode(const QByteArray &bytes)
{
    // Bytes that do not parse become a null value, which fails the object check below like any
    // other wrong document.
    const json document = JsonFile::parse<json>(bytes).value_or(json());
    if (!document.is_object())
        return std::nullopt;
    const auto list = document.find("profiles");
    if (list == document.end() || !list->is_array())
        return std::nullopt;
    QList<InterviewProfile> profiles;
    for (const json &item : *list) {
        if (!item.is_object())
            return std::nullopt;
        const auto idText = stringField(item, "id");
        const auto id = idText ? parseUuid(*idText) : std::nullopt;
        const auto name = stringField(item, "name");
        const auto resume = stringField(item, "resumeText");
        const auto job = stringField(item, "jobDescription");
        const auto company = stringField(item, "companyInfo");
        const auto notes = stringField(item, "notes");
        const auto createdAt = dateField(item, "createdAt");
        const auto updatedAt = dateField(item, "updatedAt");
        if (!id || !name || !resume || !job || !company || !notes || !createdAt || !updatedAt)
            return std::nullopt;
        profiles.append({*id, *name, *resume, *job, *company, *notes, *createdAt, *updatedAt});
    }
    return profiles;
}

void InterviewProfileStore::load()
{
    QFile file(m_path);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            // A valid file with an empty list still yields a value here, so it is loaded and not
            // set aside.
            if (auto profiles = decode(file.readAll()))
                m_profiles = std::move(*profiles);
            else if (JsonFile::setAside(m_path, QStringLiteral("not a list of interview profiles")).isEmpty())
                // Kept for the user rather than overwritten by the next change: when it cannot be
                // moved away, this run keeps its profiles in memory only.
                m_path.clear();
        } else {
            Log::warning(lcInterviewProfileStore(), QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString()));
        }
    }
    if (!m_defaults)
        return;
    // Text that is no identifier leaves none active, and the next add() then makes its profile the
    // active one.
    if (const auto text = m_defaults->string(activeProfileKey))
        m_activeProfileID = parseUuid(*text);
}

// A failed write is only logged: the change stays in memory, and the next change writes the full
// list again.
void InterviewProfileStore::persist() const
{
    if (m_path.isEmpty())
        return;
    if (!JsonFile::writeBytes(m_path, encode(m_profiles)))
        Log::warning(lcInterviewProfileStore(), QStringLiteral("cannot write %1").arg(m_path));
}

// With none active the key is removed, so the next load() finds no text to parse.
void InterviewProfileStore::persistActive() const
{
    if (!m_defaults)
        return;
    if (m_activeProfileID)
        m_defaults->setValue(activeProfileKey, uuidText(*m_activeProfileID));
    else
        m_defaults->remove(activeProfileKey);
}

QDateTime InterviewProfileStore::now() const
{
    return m_clock->now();
}
