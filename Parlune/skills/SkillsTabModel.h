#pragma once

#include "skills/SkillTestRunner.h"
#include "skills/SkillVerifier.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class Scheduler;
class SkillLoader;
class TriggerStore;
class UrlOpener;

// What the Skills tab draws: the installed skills with their catalogue names, the last static
// check and the test run, and the tab's actions. The page keeps no state beyond the last check,
// which goes with the page. Main thread only.
class SkillsTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int skillCount READ skillCount NOTIFY skillsChanged)
    // One map per skill: id, name, description, icon, samplePrompt ("" without a catalogue entry),
    // hasCatalogEntry, skillFileUrl.
    Q_PROPERTY(QVariantList skills READ skills NOTIFY skillsChanged)

    Q_PROPERTY(bool verifying READ verifying NOTIFY verifyChanged)
    Q_PROPERTY(bool hasVerifyResult READ hasVerifyResult NOTIFY verifyChanged)
    Q_PROPERTY(bool verifyHasIssues READ verifyHasIssues NOTIFY verifyChanged)
    Q_PROPERTY(QString verifyHeader READ verifyHeader NOTIFY verifyChanged)
    Q_PROPERTY(QStringList verifyIssues READ verifyIssues NOTIFY verifyChanged)

    Q_PROPERTY(bool testRunning READ testRunning NOTIFY testsChanged)
    Q_PROPERTY(bool hasTestResults READ hasTestResults NOTIFY testsChanged)
    Q_PROPERTY(QString testHeader READ testHeader NOTIFY testsChanged)
    // "orange" while running, then "red" after a failure, else "green".
    Q_PROPERTY(QString testDot READ testDot NOTIFY testsChanged)
    // One map per result: skillId, friendlyName, glyph, glyphColor ("red", "ink400", "orange",
    // "pass"), outcomeText.
    Q_PROPERTY(QVariantList testResults READ testResults NOTIFY testsChanged)
    // Where triggers.json went wrong ("" when it loaded or is absent): no trigger runs until it is mended.
    Q_PROPERTY(QString triggersProblem READ triggersProblem CONSTANT)

public:
    struct Services {
        SkillLoader *loader = nullptr;     // null: SkillLoader::shared()
        SkillTestRunner *runner = nullptr; // null: SkillTestRunner::shared()
        UrlOpener *urls = nullptr;         // null: UrlOpener::shared()
        Scheduler *scheduler = nullptr;    // null: the event loop's
        TriggerStore *triggers = nullptr;  // null: TriggerStore::shared()
    };

    static inline const QString seedPromptNotification = QStringLiteral("ParluneSeedPillPrompt");
    static constexpr double seedDelayMs = 150;

    // Set by the application: shows the pill when it exists. Unset outside the application, and
    // then "TRY THIS" does nothing at all.
    static inline std::function<void()> presentPill;

    explicit SkillsTabModel(QObject *parent = nullptr);
    SkillsTabModel(Services services, QObject *parent = nullptr);

    int skillCount() const;
    QVariantList skills() const;

    bool verifying() const { return m_verifying; }
    bool hasVerifyResult() const { return m_verifyResult.has_value(); }
    bool verifyHasIssues() const { return m_verifyResult && !m_verifyResult->issues.isEmpty(); }
    QString verifyHeader() const;
    QStringList verifyIssues() const { return m_verifyResult ? m_verifyResult->issues : QStringList(); }

    bool testRunning() const;
    bool hasTestResults() const;
    QString testHeader() const;
    QString testDot() const;
    QVariantList testResults() const;
    QString triggersProblem() const;

    // What the cards say, from the check's result and the runner's results.
    static QString verifyHeader(const SkillVerificationResult &result);
    static QString testHeader(const QList<SkillTestRunner::Result> &results, bool running);
    static QString testDot(const QList<SkillTestRunner::Result> &results, bool running);
    static QVariantMap resultRow(const SkillTestRunner::Result &result);

    // Rescans the skills folder and drops the last check.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openSkillsFolder();
    Q_INVOKABLE void sanityCheck();
    Q_INVOKABLE void testAll();
    // Shows the pill and, a moment later, puts the prompt into its text field (unsent).
    Q_INVOKABLE void tryThis(const QString &prompt);
    Q_INVOKABLE void viewDetails(const QString &skillId);

Q_SIGNALS:
    void skillsChanged();
    void verifyChanged();
    void testsChanged();

private:
    SkillLoader &loader() const;
    SkillTestRunner &runner() const;
    UrlOpener &urls() const;

    Services m_services;
    std::optional<SkillVerificationResult> m_verifyResult;
    bool m_verifying = false;
};
