/*
 * Keeps an editable copy of one stored profile's texts, apart from the store until save().
 * Choosing a store or a profile id runs load(), which overwrites the copy and clears the dirty
 * flag; the setters and importPdf() go through setText(), which sets it. A change signalled by the
 * store only refreshes isActive, so text being typed is not replaced.
 */
#include "interview/views/ProfileEditorModel.h"

#include "platform/Log.h"
#include "platform/PdfTextReader.h"

PARLUNE_LOGGING_CATEGORY(lcProfileEditor, "ProfileEditor")

ProfileEditorModel::ProfileEditorModel(QObject *parent)
    : QObject(parent)
{
    // Null gets past the early return in setStore(), so the shared store is connected from the
    // start.
    setStore(nullptr);
}

InterviewProfileStore *ProfileEditorModel::store() const
{
    return m_store ? m_store.data() : &InterviewProfileStore::shared();
}

void ProfileEditorModel::setStore(InterviewProfileStore *store)
{
    if (m_store && m_store == store)
        return;
    disconnect(m_connection);
    m_store = store;
    m_connection = connect(this->store(), &InterviewProfileStore::changed, this, &ProfileEditorModel::isActiveChanged);
    load();
    Q_EMIT storeChanged();
    Q_EMIT isActiveChanged();
}

void ProfileEditorModel::setProfileId(const QString &id)
{
    if (m_profileId == id)
        return;
    m_profileId = id;
    load();
    Q_EMIT profileIdChanged();
    Q_EMIT isActiveChanged();
}

void ProfileEditorModel::load()
{
    // When the store has no such profile, the form takes a default profile's texts rather than
    // keeping those of the previous one.
    const InterviewProfile profile = store()->profile(QUuid::fromString(m_profileId)).value_or(InterviewProfile{});
    m_name = profile.name;
    m_resume = profile.resumeText;
    m_jobDescription = profile.jobDescription;
    m_companyInfo = profile.companyInfo;
    m_notes = profile.notes;
    Q_EMIT textsChanged();
    setDirty(false);
}

bool ProfileEditorModel::isActive() const
{
    const QUuid id = QUuid::fromString(m_profileId);
    // An empty or malformed id parses to a null QUuid and never counts as active.
    return !id.isNull() && store()->activeProfileID() == id;
}

// The field is a reference to one of the form's own members, so one method serves them all; equal
// text leaves the dirty flag alone.
void ProfileEditorModel::setText(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    Q_EMIT textsChanged();
    setDirty(true);
}

void ProfileEditorModel::setDirty(bool dirty)
{
    if (m_dirty == dirty)
        return;
    m_dirty = dirty;
    Q_EMIT dirtyChanged();
}

void ProfileEditorModel::save()
{
    // Starts from the stored profile, so that whatever the form does not edit is carried over.
    std::optional<InterviewProfile> profile = store()->profile(QUuid::fromString(m_profileId));
    if (profile) {
        // Only an empty name is replaced; blanks are the user's choice and kept as typed.
        profile->name = m_name.isEmpty() ? untitledName : m_name;
        profile->resumeText = m_resume;
        profile->jobDescription = m_jobDescription;
        profile->companyInfo = m_companyInfo;
        profile->notes = m_notes;
        store()->update(*profile);
    }
    setDirty(false);
    Q_EMIT saved();
}

void ProfileEditorModel::makeActive()
{
    store()->setActive(QUuid::fromString(m_profileId));
}

QString *ProfileEditorModel::field(const QString &name)
{
    if (name == QLatin1String("resume"))
        return &m_resume;
    if (name == QLatin1String("jobDescription"))
        return &m_jobDescription;
    if (name == QLatin1String("companyInfo"))
        return &m_companyInfo;
    if (name == QLatin1String("notes"))
        return &m_notes;
    // importPdf() takes null as an unknown field name and changes nothing.
    return nullptr;
}

bool ProfileEditorModel::importPdf(const QString &fieldName, const QUrl &file)
{
    QString *target = field(fieldName);
    if (!target || file.isEmpty())
        return false;
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    const std::shared_ptr<PdfTextReader> reader = PdfTextReader::shared();
    const std::optional<QString> text = reader ? reader->text(path) : std::nullopt;
    if (!text) {
        Log::line(lcProfileEditor(), QStringLiteral("Brenvoll ProfileEditor: failed to open PDF at ") + path);
        return false;
    }
    if (text->isEmpty())
        Log::line(lcProfileEditor(), QStringLiteral("Brenvoll ProfileEditor: PDF at ") + path
                                         + QStringLiteral(" yielded no extractable text (might be scanned / image-only)"));
    const QString before = *target;
    // An empty field takes the text alone; "abc" plus "def" gives "abc", a blank line, then "def".
    setText(*target, target->isEmpty() ? *text : *target + QStringLiteral("\n\n") + *text);
    return *target != before;
}
