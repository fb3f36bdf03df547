#pragma once

#include <QPointer>

#include <functional>
#include <memory>

class AccessibilityTrust;
class ConversationStore;
class PillWindowController;
class TaskSupervisor;

// What the dashboard's pages reach of the application delegate's own objects. The delegate fills
// it in at launch; a page shown without a delegate (the settings scene in tests) finds the members
// empty and does what the page does without them.
class DashboardServices
{
public:
    static DashboardServices &shared();

    // The delegate's conversation store, shared with the pill.
    QPointer<ConversationStore> conversationStore;
    // The agent's tasks, whose reports the dashboard opens; null: the process-wide supervisor.
    QPointer<TaskSupervisor> tasks;
    // The pill panel's owner; absent until the pill exists.
    QPointer<PillWindowController> pill;
    // The accessibility trust the settings page follows; null: never trusted.
    AccessibilityTrust *accessibility = nullptr;
    // Shows the onboarding again, whether or not it was completed.
    std::function<void()> replayOnboarding;
    // Closes the dashboard, giving the keys back to the window that had them before it.
    std::function<void()> closeDashboard;

    // The delegate's store, or without one a store of our own read from the conversations file.
    ConversationStore &conversationStoreOrFresh();

private:
    std::unique_ptr<ConversationStore> m_fresh;
};
