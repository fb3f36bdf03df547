#pragma once

#include "platform/PasteKeystroke.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QSet>

typedef struct _XDisplay Display;

// The paste keys through XTest on a Display connection of its own; reads the selection requests
// that reach this process's own connection to see who asks about the clipboard we put up, and
// whether the program the keys went to read it.
class X11PasteKeystroke final : public PasteKeystroke, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit X11PasteKeystroke(QObject *parent = nullptr);
    ~X11PasteKeystroke() override;

    bool postPaste(Keys keys) override;
    Chord typableChord(Chord wanted) override;
    bool ownsClipboard(bool primaryToo) const override;
    void catchUpWithDisplayTime() override;
    bool focusKnowsClipboard() const override;
    bool probeFocus() override;
    bool keyboardHeldElsewhere() override;
    bool tellsReader() const override { return m_resourceMask != 0; }
    std::optional<bool> pasteRead() const override;

    // Whether a window of this X server is the active one: on Xwayland, that a program on Xwayland
    // has the keys rather than a native Wayland one.
    bool hasActiveWindow();
    // Whether anyone read the clipboard's text since it last changed hands: on Xwayland, the
    // compositor that carries it over to Wayland programs (GNOME's and KDE's keep a copy of each
    // new text, read once they offer it).
    bool clipboardTextReadSinceChange() const;
    // Whether reads of our selections are seen here (clipboardFetched()).
    bool seesClipboardReads() const { return m_display && m_resourceMask; }

private:
    // Pings one program gets after one change of the clipboard's owner, at most.
    static constexpr int maxPingRounds = 8;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool ensureOpen();
    // Reads the changes of owner heard so far; with catchUp, all up to now (our own claim just
    // made included).
    void readOwnerChanges() const;
    void catchUpOwnerChanges() const;
    // The X client (its resource base) whose window has the keyboard focus; 0 when none.
    quint32 focusedClient() const;
    // The top-level window of the focused client that takes _NET_WM_PING; None when it has none.
    unsigned long pingableFocusWindow() const;
    // Whether a request for `target` of the clipboard (else the primary selection) gets the text
    // we hold there.
    bool givesText(quint32 target, bool clipboard) const;
    // Structure events of the root window on Qt's connection (where pongs arrive in order with the
    // selection requests), while a ping waits.
    void watchRootForPongs(bool on);
    void pongHeard(quint32 window, quint32 stamp);
    // Sends the ping to m_pingWindow with a new stamp, after everything Qt has sent it.
    void sendPing();
    quint32 clientOf(quint32 resource) const { return resource & ~m_resourceMask; }

    Display *m_display = nullptr;
    unsigned long m_clipboardAtom = 0;
    unsigned long m_primaryAtom = 0;
    unsigned long m_targetsAtom = 0;
    unsigned long m_timestampAtom = 0;
    unsigned long m_multipleAtom = 0;
    unsigned long m_protocolsAtom = 0;
    unsigned long m_pingAtom = 0;
    int m_xfixesEventBase = -1;
    quint32 m_resourceMask = 0; // 0: requests cannot be told apart by program

    // The programs that asked about the clipboard since it last changed hands.
    mutable QSet<quint32> m_askedSinceChange;
    mutable bool m_textReadSinceChange = false;
    // Programs seen to paste without asking first (xterm, Emacs): nothing to wait for.
    QSet<quint32> m_pasteWithoutAsking;
    // Programs that answered a ping since the clipboard last changed hands, having asked nothing
    // while it was on its way: what they asked before is all the change makes them ask.
    mutable QSet<quint32> m_answeredSinceChange;
    // The ping waiting for its answer: the window, its client and its stamp (0: none); whether that
    // client asked about the selections since it went, and how many pings went since the change.
    quint32 m_pingWindow = 0;
    quint32 m_pingClient = 0;
    quint32 m_pingStamp = 0;
    bool m_askedDuringPing = false;
    int m_pingRound = 0;
    quint32 m_nextPingStamp = 1;
    quint32 m_rootMaskBefore = 0;
    bool m_watchingRoot = false;
    // Format names by atom, learnt as requests name them.
    mutable QHash<quint32, QByteArray> m_targetNames;
    // The program the last paste keys went to, whether it had asked before them, and whether it
    // read the text; whether the selections changed hands since.
    quint32 m_pasteClient = 0;
    bool m_pasteClientHadAsked = false;
    bool m_pasteReadByClient = false;
    mutable bool m_changedSincePaste = false;
};
