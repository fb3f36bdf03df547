#pragma once

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>

#include <memory>

// The clipboard of a Wayland session, set and read through the compositor's data-control
// interface (wlroots compositors, KWin): native Wayland programs paste what Parlune puts up and
// Parlune reads what they copied, whichever window has the focus. The compositor carries
// Xwayland's selection over only in some conditions (while an X window has the focus, once one
// had it), so it is not relied on.
//
// Qt's clipboard (Xwayland's selection) stays the one our own windows and X programs use:
// whatever this process puts there, by this object or straight through QClipboard, is put up on
// the Wayland seat as well. The compositor's bridge to Xwayland would copy that X clipboard onto
// the seat again, over our own source, and then serve X programs what it asks of itself (a
// transfer that never ends, a pipe each time): it is told there is nothing to copy, and takes the
// X clipboard over for our source instead. The connection to the compositor runs on a thread of
// its own, so a paste is served even while the main thread waits.
class DataControlClipboard final : public Clipboard, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit DataControlClipboard(QObject *parent = nullptr);
    ~DataControlClipboard() override;
    DataControlClipboard(const DataControlClipboard &) = delete;
    DataControlClipboard &operator=(const DataControlClipboard &) = delete;

    // False when the compositor offers no data-control interface; error() says why.
    bool isAvailable() const;
    QString error() const;

    Contents contents() override;
    void setContents(const Contents &contents) override;
    bool servesSeat() const override;

    // How long reading another program's clipboard may take, all its formats together.
    static constexpr int readTimeoutMs = 1500;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // The X client of the compositor's bridge (the window manager's, by its check window), as a
    // resource base; 0 when there is none.
    quint32 bridgeClient();

    Contents read();
    // Puts `contents` up as the seat's selection; with `wait`, returns once the compositor has it.
    void putUp(const Contents &contents, bool wait);
    static constexpr int settleTimeoutMs = 500;

    struct Worker;
    std::unique_ptr<Worker> m_worker;
    QtClipboard m_qt;
    bool m_settingQt = false;
    quint32 m_bridgeClient = 0;
    quint32 m_clipboardAtom = 0;
    quint32 m_targetsAtom = 0;
    quint32 m_checkAtom = 0;
    QString m_error;
};
