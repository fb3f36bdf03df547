#pragma once

#include "platform/EventStore.h"

#include <QString>

#include <memory>

typedef struct _ESourceRegistry ESourceRegistry;

// The user's calendars in Evolution Data Server, the store that the desktop's calendar, mail
// client and online accounts fill: reading spans every enabled calendar source, saving goes to
// the default one. The blocking library calls run on the worker pool.
class EdsEventStore final : public EventStore
{
public:
    // Null when no source registry answers on the session bus; `why` then says what failed.
    static std::unique_ptr<EdsEventStore> connect(QString *why = nullptr);
    // Over a registry the caller already holds (and keeps its own reference to).
    static std::unique_ptr<EdsEventStore> over(ESourceRegistry *registry);
    ~EdsEventStore() override;

    AuthorizationStatus authorizationStatus() override;
    QCoro::Task<AccessAnswer> requestFullAccess() override;
    QCoro::Task<std::vector<Event>> events(QDateTime start, QDateTime end) override;
    QCoro::Task<std::optional<QString>> defaultCalendar() override;
    QCoro::Task<void> save(NewEvent event) override;
    // Into the enabled task list of that name (the one GNOME To Do and Evolution show), else the
    // default task list.
    QCoro::Task<void> saveReminder(NewReminder reminder) override;

private:
    explicit EdsEventStore(ESourceRegistry *registry);

    ESourceRegistry *m_registry;
};
