/*
 * Decides what the shell shows: the sign-in form or the tabs, the selected page, and a task report
 * over it. A navigation request is applied only while signed in and is then cleared from
 * DashboardNav, so it takes effect once. Sidebar clicks and requests both end in setSelection(),
 * which drives the page, title and symbol through one signal. The report is a copy of the task,
 * held until closed or replaced.
 */
#include "dashboard/views/DashboardShellModel.h"

#include "app/account/AuthSession.h"
#include "agent/TaskSupervisor.h"
#include "app/account/SignInFormModel.h"
#include "dashboard/DashboardNav.h"
#include "dashboard/DashboardServices.h"

DashboardShellModel::DashboardShellModel(QObject *parent)
    : DashboardShellModel(DashboardNav::shared(), AuthSession::shared(), parent)
{
}

// The sign-in form is a child of this object and is deleted with it; the navigation and the
// session live elsewhere and are held weakly.
DashboardShellModel::DashboardShellModel(DashboardNav &nav, AuthSession &auth, QObject *parent)
    : QObject(parent)
    , m_nav(&nav)
    , m_auth(&auth)
    , m_signInForm(new SignInFormModel(&auth, this))
{
    connect(&auth, &AuthSession::emailChanged, this, &DashboardShellModel::signedInChanged);
    // Only a change counts: a request already pending when the tabs appear stays unapplied.
    connect(&nav, &DashboardNav::requestedTabChanged, this, &DashboardShellModel::applyRequest);
}

DashboardShellModel::~DashboardShellModel() = default;

// The order here is the order on screen. Profiles has no row of its own, which is why routed() has
// to turn it into a tab that has one.
QList<DashboardTab> DashboardShellModel::sidebar()
{
    return {DashboardTab::Home,   DashboardTab::Tasks,  DashboardTab::Dictations, DashboardTab::Conversations,
            DashboardTab::Memory, DashboardTab::Skills, DashboardTab::Me,         DashboardTab::Settings};
}

DashboardTab DashboardShellModel::routed(DashboardTab requested)
{
    if (requested == DashboardTab::Profiles)
        return DashboardTab::Me;
    return requested;
}

QString DashboardShellModel::pageFile(DashboardTab tab)
{
    // Without a default case, a compiler that checks enum switches can point out a tab added later
    // and not handled here. The file name need not follow the tab's name, as Tasks shows.
    switch (tab) {
    case DashboardTab::Home: return QStringLiteral("HomeTab.qml");
    case DashboardTab::Tasks: return QStringLiteral("ClipboardTab.qml");
    case DashboardTab::Me:
    case DashboardTab::Profiles: return QStringLiteral("MeTab.qml");
    case DashboardTab::Memory: return QStringLiteral("MemoryTab.qml");
    case DashboardTab::Skills: return QStringLiteral("SkillsTab.qml");
    case DashboardTab::Dictations: return QStringLiteral("DictationsTab.qml");
    case DashboardTab::Conversations: return QStringLiteral("ConversationsTab.qml");
    case DashboardTab::Settings: return QStringLiteral("SettingsTab.qml");
    }
    return {};
}

bool DashboardShellModel::signedIn() const
{
    return m_auth && m_auth->isSignedIn();
}

void DashboardShellModel::setSelection(DashboardTab tab)
{
    // Selecting the current tab again sends no signal, so the page is not reloaded.
    if (m_selection == tab)
        return;
    m_selection = tab;
    Q_EMIT selectionChanged();
}

void DashboardShellModel::setSelectionText(const QString &raw)
{
    if (const std::optional<DashboardTab> tab = dashboardTabFromString(raw))
        setSelection(*tab);
}

QVariantList DashboardShellModel::sidebarTabs() const
{
    QVariantList rows;
    for (DashboardTab tab : sidebar()) {
        // The same raw value that the selection property reads and writes, so QML can compare a
        // row with the selection or assign it directly.
        rows.append(QVariantMap{{QStringLiteral("tab"), toString(tab)},
                                {QStringLiteral("title"), title(tab)},
                                {QStringLiteral("symbol"), systemImage(tab)}});
    }
    return rows;
}

QObject *DashboardShellModel::signInForm() const
{
    return m_signInForm;
}

void DashboardShellModel::applyRequest()
{
    // The tabs are not shown while signed out; such a request stays pending.
    if (!m_nav || !signedIn())
        return;
    // Clearing the request below can signal a change and enter this method again; the second run
    // finds no request and ends here.
    const std::optional<DashboardTab> requested = m_nav->requestedTab();
    if (!requested)
        return;
    setSelection(routed(*requested));
    // The task travels with its clipboard-tab request; the shell consumes both.
    const std::optional<QUuid> taskId = *requested == DashboardTab::Tasks ? m_nav->requestedTaskId() : std::nullopt;
    // The id is a local copy, so it outlives the clearing. A Tasks request with a task selects
    // that tab, empties both requests and then opens the report. For a request to another tab, a
    // waiting task id is left as it is.
    if (taskId)
        m_nav->setRequestedTaskId(std::nullopt);
    m_nav->setRequestedTab(std::nullopt);
    if (taskId)
        showReport(*taskId);
}

void DashboardShellModel::showReport(const QUuid &taskId)
{
    // A supervisor set in the dashboard's services comes before the process-wide one.
    TaskSupervisor *tasks = DashboardServices::shared().tasks ? DashboardServices::shared().tasks.data() : &TaskSupervisor::shared();
    m_report = tasks->task(taskId);
    Q_EMIT reportChanged();
}

void DashboardShellModel::closeReport()
{
    // Closing when no report is open sends no signal.
    if (!m_report)
        return;
    m_report.reset();
    Q_EMIT reportChanged();
}

QString DashboardShellModel::reportTitle() const
{
    return m_report ? m_report->title : QString();
}

QString DashboardShellModel::reportPrompt() const
{
    return m_report ? m_report->prompt : QString();
}

QString DashboardShellModel::reportText() const
{
    if (!m_report)
        return {};
    // A result wins over an error when both are set; with neither, the task counts as unfinished.
    if (m_report->result)
        return *m_report->result;
    if (m_report->error)
        return *m_report->error;
    return QStringLiteral("Still working on it.");
}
