#include "dashboard/views/DashboardShellModel.h"

#include "app/account/AuthSession.h"
#include "app/account/SignInFormModel.h"
#include "dashboard/DashboardNav.h"

DashboardShellModel::DashboardShellModel(QObject *parent)
    : DashboardShellModel(DashboardNav::shared(), AuthSession::shared(), parent)
{
}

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

QList<DashboardTab> DashboardShellModel::sidebar()
{
    return {DashboardTab::Home, DashboardTab::Tasks, DashboardTab::Dictations, DashboardTab::Conversations,
            DashboardTab::Settings};
}

DashboardTab DashboardShellModel::routed(DashboardTab requested)
{
    if (requested == DashboardTab::Memory || requested == DashboardTab::Profiles)
        return DashboardTab::Me;
    return requested;
}

QString DashboardShellModel::pageFile(DashboardTab tab)
{
    switch (tab) {
    case DashboardTab::Home: return QStringLiteral("HomeTab.qml");
    case DashboardTab::Tasks: return QStringLiteral("ClipboardTab.qml");
    case DashboardTab::Me:
    case DashboardTab::Memory:
    case DashboardTab::Profiles: return QStringLiteral("MeTab.qml");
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
    const std::optional<DashboardTab> requested = m_nav->requestedTab();
    if (!requested)
        return;
    setSelection(routed(*requested));
    m_nav->setRequestedTab(std::nullopt);
}
