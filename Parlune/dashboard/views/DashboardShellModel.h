#pragma once

#include "dashboard/DashboardTab.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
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

public:
    // Over the process-wide navigation requests and sign-in session.
    explicit DashboardShellModel(QObject *parent = nullptr);
    DashboardShellModel(DashboardNav &nav, AuthSession &auth, QObject *parent = nullptr);
    ~DashboardShellModel() override;

    static QList<DashboardTab> sidebar();
    // The tab a request selects: memory and profiles live in the me tab.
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

Q_SIGNALS:
    void signedInChanged();
    void selectionChanged();

private:
    void applyRequest();

    QPointer<DashboardNav> m_nav;
    QPointer<AuthSession> m_auth;
    SignInFormModel *m_signInForm;
    DashboardTab m_selection = DashboardTab::Home;
};
