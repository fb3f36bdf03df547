#pragma once

#include "platform/CursorVisibility.h"

struct _XDisplay;

// Hides the pointer with XFixes. The server shows it again when this connection closes, so the
// pointer never stays hidden after the process ends.
class XFixesCursorVisibility final : public CursorVisibility
{
    Q_OBJECT

public:
    explicit XFixesCursorVisibility(QObject *parent = nullptr);
    ~XFixesCursorVisibility() override;

    void hide() override;
    void unhide() override;
    bool isHidden() const { return m_hidden; }

private:
    bool ensureOpen();

    struct _XDisplay *m_display = nullptr;
    bool m_hidden = false;
};
