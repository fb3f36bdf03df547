#pragma once

#include "platform/PasteKeystroke.h"

#include <QAbstractNativeEventFilter>

#include <memory>

typedef struct _XDisplay Display;

// The paste keys through XTest on a Display connection of its own; reads the selection requests
// that reach this process's own connection to see when the target has fetched the pasted text.
class X11PasteKeystroke final : public PasteKeystroke, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit X11PasteKeystroke(QObject *parent = nullptr);
    ~X11PasteKeystroke() override;

    bool postPaste(Keys keys) override;
    bool ownsClipboard(bool primaryToo) const override;
    void catchUpWithDisplayTime() override;

    // Whether a window of this X server is the active one: on Xwayland, that a program on Xwayland
    // has the keys rather than a native Wayland one.
    bool hasActiveWindow();

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool ensureOpen();

    Display *m_display = nullptr;
    unsigned long m_clipboardAtom = 0;
    unsigned long m_primaryAtom = 0;
    unsigned long m_targetsAtom = 0;
    unsigned long m_timestampAtom = 0;
    unsigned long m_multipleAtom = 0;
};
