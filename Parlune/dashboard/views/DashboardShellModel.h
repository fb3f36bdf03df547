#pragma once

#include "agent/AgentTask.h"
#include "dashboard/DashboardTab.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <optional>
#include <QtQml/qqmlregistration.h>

class AuthSession;
class DashboardNav;
class SignInFormModel;

// The state behind the dashboard's shell (DashboardView.qml): whether the sign-in form or the
// tabs show, the selected tab and the page that draws it, and the navigation requests it applies
// while its tabs are shown.
class DashboardShellModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Signed in: the tabs show; otherwise only the sign-in form.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The selected tab's raw value. Writing a raw value that names no tab changes nothing.
    Q_PROPERTY(QString selection READ selectionText WRITE setSelectionText NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionSymbol READ selectionSymbol NOTIFY selectionChanged)
    // The file in the dashboard's folder that draws the selected tab ("HomeTab.qml", …).
    Q_PROPERTY(QString pageFile READ pageFile NOTIFY selectionChanged)
    // The sidebar's rows: {tab, title, symbol}, in order.
    Q_PROPERTY(QVariantList sidebarTabs READ sidebarTabs CONSTANT)
    // The sign-in form shown while nobody is signed in.
    Q_PROPERTY(QObject *signInForm READ signInForm CONSTANT)
    // A task's report asked for by "View full report" (a clipboard-tab request carrying a task):
    // shown in a sheet over the page until closed.
    Q_PROPERTY(bool reportShown READ reportShown NOTIFY reportChanged)
    Q_PROPERTY(QString reportTitle READ reportTitle NOTIFY reportChanged)
    Q_PROPERTY(QString reportPrompt READ reportPrompt NOTIFY reportChanged)
    // The task's stored result, or its error; plain text (it comes from the model).
    Q_PROPERTY(QString reportText READ reportText NOTIFY reportChanged)

public:
    // Over the process-wide navigation requests and sign-in session.
    explicit DashboardShellModel(QObject *parent = nullptr);
    DashboardShellModel(DashboardNav &nav, AuthSession &auth, QObject *parent = nullptr);
    ~DashboardShellModel() override;

    static QList<DashboardTab> sidebar();
    // The tab a request selects: profiles live in the me tab.
    static DashboardTab routed(DashboardTab requested);
    static QString pageFile(DashboardTab tab);

    bool signedIn() const;
    DashboardTab selection() const { return m_selection; }
    void setSelection(DashboardTab tab);
    QString selectionText() const { return toString(m_selection); }
    void setSelectionText(const QString &raw);
    QString selectionTitle() const { return title(m_selection); }
    QString selectionSymbol() const { return systemImage(m_selection); }
    QString pageFile() const { return pageFile(m_selection); }
    QVariantList sidebarTabs() const;
    QObject *signInForm() const;
    bool reportShown() const { return m_report.has_value(); }
    QString reportTitle() const;
    QString reportPrompt() const;
    QString reportText() const;
    Q_INVOKABLE void closeReport();

Q_SIGNALS:
    void signedInChanged();
    void selectionChanged();
    void reportChanged();

private:
    void applyRequest();
    void showReport(const QUuid &taskId);

    QPointer<DashboardNav> m_nav;
    QPointer<AuthSession> m_auth;
    SignInFormModel *m_signInForm;
    DashboardTab m_selection = DashboardTab::Home;
    std::optional<AgentTask> m_report;
};
