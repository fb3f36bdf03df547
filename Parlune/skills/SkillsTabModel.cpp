/*
 * Presents the loaded skills, the health check and the test run to a view as strings and variant
 * maps, and passes the view's actions on to the loader, the runner and the other services. Skill
 * lists, test rows and headers are computed from the loader and runner at each read, so the
 * forwarded change signals are what tells a reader to ask again. Only the health check's state and
 * result are stored here, and reload() clears that result because it described the earlier list.
 * Services left null fall back to the shared instances.
 */
#include "skills/SkillsTabModel.h"

#include "platform/DesktopTerms.h"
#include "platform/Graphemes.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/UrlOpener.h"
#include "skills/SkillCatalog.h"
#include "skills/SkillLoader.h"
#include "skills/SkillTestRunner.h"
#include "skills/TriggerStore.h"

#include <algorithm>

namespace {
using Kind = SkillTestRunner::Outcome::Kind;

qsizetype countOf(const QList<SkillTestRunner::Result> &results, Kind kind)
{
    return std::count_if(results.cbegin(), results.cend(),
                         [kind](const SkillTestRunner::Result &result) { return result.outcome.kind == kind; });
}

} // namespace

// Pending and running share a glyph and colour, so only the text tells them apart. The switch has
// no default: a new kind needs its own case, or its glyph, colour and text stay empty.
QVariantMap SkillsTabModel::resultRow(const SkillTestRunner::Result &result)
{
    QString glyph;
    QString color;
    QString text;
    switch (result.outcome.kind) {
    case Kind::failed:
        glyph = QStringLiteral("\u2715");
        color = QStringLiteral("red");
        // The reason can be a whole program output, so the row shows at most the first 120; the
        // runner's result keeps it all.
        text = QStringLiteral("failed: ") + Graphemes::left(result.outcome.text, 120);
        break;
    case Kind::skipped:
        glyph = QStringLiteral("\u2013");
        color = QStringLiteral("ink400");
        text = result.outcome.text;
        break;
    case Kind::pending:
        glyph = QStringLiteral("\u00b7");
        color = QStringLiteral("orange");
        text = QStringLiteral("queued");
        break;
    case Kind::running:
        glyph = QStringLiteral("\u00b7");
        color = QStringLiteral("orange");
        text = QStringLiteral("running\u2026");
        break;
    case Kind::passed:
        glyph = QStringLiteral("\u2713");
        color = QStringLiteral("pass");
        text = QStringLiteral("passed");
        break;
    case Kind::timedOut:
        glyph = QStringLiteral("\u23f1");
        color = QStringLiteral("orange");
        text = QStringLiteral("timed out");
        break;
    }
    return {{QStringLiteral("skillId"), result.skillId},
            {QStringLiteral("friendlyName"), result.friendlyName},
            {QStringLiteral("glyph"), glyph},
            {QStringLiteral("glyphColor"), color},
            {QStringLiteral("outcomeText"), text}};
}

SkillsTabModel::SkillsTabModel(QObject *parent)
    : SkillsTabModel(Services{}, parent)
{
}

// Both runner signals lead to testsChanged, since the header and the dot depend on the rows and on
// the running flag. Connecting resolves the services: without a given loader, this may be the
// first use of SkillLoader::shared(), which then installs and scans the skills.
SkillsTabModel::SkillsTabModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    connect(&loader(), &SkillLoader::skillsChanged, this, &SkillsTabModel::skillsChanged);
    connect(&runner(), &SkillTestRunner::resultsChanged, this, &SkillsTabModel::testsChanged);
    connect(&runner(), &SkillTestRunner::isRunningChanged, this, &SkillsTabModel::testsChanged);
}

SkillLoader &SkillsTabModel::loader() const
{
    return m_services.loader ? *m_services.loader : SkillLoader::shared();
}

SkillTestRunner &SkillsTabModel::runner() const
{
    return m_services.runner ? *m_services.runner : SkillTestRunner::shared();
}

UrlOpener &SkillsTabModel::urls() const
{
    return m_services.urls ? *m_services.urls : UrlOpener::shared();
}

int SkillsTabModel::skillCount() const
{
    return int(loader().skills().size());
}

QVariantList SkillsTabModel::skills() const
{
    QVariantList list;
    for (const Skill &skill : loader().skills()) {
        const std::optional<SkillCatalog::Entry> entry = SkillCatalog::entry(skill.id);
        // Where a catalogue entry exists, its words replace those of SKILL.md. Other skills show
        // their own name and description, a generic icon and an empty sample prompt. Only
        // catalogue descriptions go through DesktopTerms::say(); a user's wording is shown
        // unchanged.
        list.append(QVariantMap{
            {QStringLiteral("id"), skill.id},
            {QStringLiteral("name"), entry ? entry->friendlyName : skill.name},
            {QStringLiteral("description"), entry ? DesktopTerms::say(entry->plainDescription) : skill.description},
            {QStringLiteral("icon"), entry ? entry->icon : QStringLiteral("puzzlepiece.extension")},
            {QStringLiteral("samplePrompt"), entry ? entry->samplePrompt : QString()},
            {QStringLiteral("hasCatalogEntry"), entry.has_value()},
        });
    }
    return list;
}

QString SkillsTabModel::verifyHeader() const
{
    // Empty until a check has finished, and again after a reload().
    return m_verifyResult ? verifyHeader(*m_verifyResult) : QString();
}

QString SkillsTabModel::verifyHeader(const SkillVerificationResult &result)
{
    if (result.issues.isEmpty())
        return QStringLiteral("All %1 skills look healthy").arg(result.checked);
    // These numbers count skills, not issues: if one of 12 skills has two issues, this reads
    // "11/12" while the issue list holds two lines.
    return QStringLiteral("%1/%2 skills pass \u2014 see issues below").arg(result.passed).arg(result.checked);
}

bool SkillsTabModel::testRunning() const
{
    return runner().isRunning();
}

bool SkillsTabModel::hasTestResults() const
{
    return !runner().results().isEmpty();
}

QString SkillsTabModel::testHeader() const
{
    return testHeader(runner().results(), runner().isRunning());
}

QString SkillsTabModel::testHeader(const QList<SkillTestRunner::Result> &results, bool running)
{
    const qsizetype passed = countOf(results, Kind::passed);
    if (running)
        return QStringLiteral("Running real agent tasks \u2014 %1 done so far").arg(passed);
    // Skipped and timed-out rows count in the total but not as passed: 9 passes, 1 skip and 2
    // timeouts read "9/12 passed".
    return QStringLiteral("Test run complete \u2014 %1/%2 passed").arg(passed).arg(results.size());
}

QString SkillsTabModel::testDot() const
{
    return testDot(runner().results(), runner().isRunning());
}

QString SkillsTabModel::testDot(const QList<SkillTestRunner::Result> &results, bool running)
{
    if (running)
        return QStringLiteral("orange");
    // Only a failed row turns the dot red; skipped and timed-out rows do not.
    return countOf(results, Kind::failed) > 0 ? QStringLiteral("red") : QStringLiteral("green");
}

QVariantList SkillsTabModel::testResults() const
{
    QVariantList list;
    for (const SkillTestRunner::Result &result : runner().results())
        list.append(resultRow(result));
    return list;
}

void SkillsTabModel::reload()
{
    loader().reload();
    // The check is not repeated on the new list; the header stays empty until sanityCheck() is
    // called again.
    m_verifyResult.reset();
    Q_EMIT verifyChanged();
}

void SkillsTabModel::openSkillsFolder()
{
    urls().revealInFileManager(loader().skillsRootUrl());
}

void SkillsTabModel::sanityCheck()
{
    // The check runs synchronously, so this guards against a verifyChanged listener that calls
    // back in while it is under way.
    if (m_verifying)
        return;
    m_verifying = true;
    // The first signal lets a reader see the busy state, the second one below brings the result.
    Q_EMIT verifyChanged();
    m_verifyResult = SkillVerifier::verify(loader());
    m_verifying = false;
    Q_EMIT verifyChanged();
}

void SkillsTabModel::testAll()
{
    runner().runAll();
}

void SkillsTabModel::tryThis(const QString &prompt)
{
    // With no presentPill set, the prompt is not posted either.
    if (!presentPill)
        return;
    // The pill comes first and the prompt follows after seedDelayMs, so a receiver that appears
    // with the pill can already be listening when the post arrives.
    presentPill();
    Scheduler &scheduler = m_services.scheduler ? *m_services.scheduler : Scheduler::real();
    // The post belongs to the application, not to this page, which may close meanwhile.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The prompt is captured by value because the caller's string may be gone when the timer
    // fires, and the model itself is not captured at all.
    scheduler.after(seedDelayMs, &center, [&center, prompt] {
        center.post(seedPromptNotification, {{QStringLiteral("prompt"), prompt}});
    });
}

void SkillsTabModel::viewDetails(const QString &skillId)
{
    const QList<Skill> &skills = loader().skills();
    // An id that is no longer loaded, for instance after a reload() without its folder, opens
    // nothing.
    const auto skill = std::find_if(skills.cbegin(), skills.cend(), [&](const Skill &s) { return s.id == skillId; });
    if (skill != skills.cend())
        urls().openUrl(skill->skillFileUrl);
}

QString SkillsTabModel::triggersProblem() const
{
    // The trigger store is resolved here and not in the constructor, so creating the model does
    // not touch it.
    return (m_services.triggers ? *m_services.triggers : TriggerStore::shared()).problem();
}
