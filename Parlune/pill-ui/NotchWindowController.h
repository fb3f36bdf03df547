#pragma once

#include "pill-ui/NotchModel.h"

#include <QObject>
#include <QPointer>

class PillWindowController;

// Owner of the notch panel that hosts the dashboard.
class NotchWindowController : public QObject
{
    Q_OBJECT

public:
    static NotchWindowController &shared();

    void install(PillWindowController *pill);
    bool isInstalled() const { return !m_pill.isNull(); }
    void setState(NotchState state);
    NotchModel &model() { return m_model; }

private:
    NotchWindowController() = default;
    QPointer<PillWindowController> m_pill;
    NotchModel m_model;
};
