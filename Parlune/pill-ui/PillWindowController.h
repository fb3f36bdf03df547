#pragma once

#include "pill/PillModel.h"
#include "pill/PillPresenter.h"

#include <QPointer>
#include <QRect>

#include <functional>

class CarriedKeyFilter;
class ConversationStore;
class OverlayWindowController;
class PanelWindowSystem;
class QPropertyAnimation;
class QQuickView;

// Owner of the pill's floating panel: one window for the whole run, shown beside the pointer
// with a fade, given the keyboard focus while shown and handing it back when it goes, and the
// door through which dictated text enters the input.
class PillWindowController : public PillPresenter
{
    Q_OBJECT
    // Whether the panel asks to stay out of screen capture. X11 cannot keep a window out of
    // another client's capture: the flag is kept and logged, nothing more.
    Q_PROPERTY(bool stealth READ stealth NOTIFY stealthChanged)

public:
    static inline const QString panelIdentifier = QStringLiteral("com.tovrine.brenvoll.pill");
    static constexpr int dropAnimationMs = 180;
    static constexpr int dismissAnimationMs = 120;

    // `windows` may be null (no window system to ask): the panel then asks Qt for activation.
    PillWindowController(OverlayWindowController *overlay, ConversationStore *store, PanelWindowSystem *windows = nullptr,
                         QObject *parent = nullptr);
    // `services`: what the pill's model talks to (its defaults where a member is left empty).
    PillWindowController(PillModel::Services services, OverlayWindowController *overlay, ConversationStore *store,
                         PanelWindowSystem *windows = nullptr, QObject *parent = nullptr);
    ~PillWindowController() override;

    PillModel *model() const override { return m_model; }
    QQuickView *panel() const { return m_panel; }
    // Keeps a key held down from before the pill had the keys from typing into it.
    CarriedKeyFilter *carriedKeys() const { return m_carriedKeys; }
    bool hasShownOnce() const { return m_hasShownOnce; }
    bool stealth() const { return m_stealth; }

    // Shown and not on its way out: a fade-out in progress already counts as hidden, so a toggle
    // during it brings the pill back.
    bool isVisible() const override;
    bool isKeyWindow() const override;
    // Shown and in front with the keyboard, as the window system says (the toolkit where it
    // cannot): the pill's key then closes the pill rather than bringing it forward.
    bool hasTheKeys() const;
    // A pill left on screen without the keys comes to the front and takes them, as it is; a
    // hidden one shows.
    void bringForward();
    void show() override;
    void hide() override;
    void appendDictation(const QString &text) override;
    void setStealth(bool on);
    // The controls on screen that the pill opens beside rather than over (see PillPlacement),
    // asked at every showing.
    void setKeepClear(std::function<QList<QRect>()> controls) { m_keepClear = std::move(controls); }
    // A pill on screen that covers one of those controls (they appeared or moved under it) moves
    // beside them.
    void keepControlsClear();

Q_SIGNALS:
    void stealthChanged();
    // The window system gave the panel the keyboard focus (also when the panel counted itself
    // active all along).
    void focusArrived();

private:
    void configure();
    void bind();
    void positionAtCursor(QSize panelSize);
    void present(quint64 generation);
    void activate();
    void playDropAnimation();
    void playDismissAnimation(quint64 generation);
    void orderOut();
    // Whether the keys went back to the window that had them before the pill.
    bool handFocusBack();

    QPointer<OverlayWindowController> m_overlayController;
    PanelWindowSystem *m_windows;
    PillModel *m_model;
    QQuickView *m_panel;
    CarriedKeyFilter *m_carriedKeys;
    QPropertyAnimation *m_fade = nullptr;
    bool m_hasShownOnce = false;
    bool m_shown = false;
    bool m_watchesFocus = false;
    bool m_stealth = true;
    std::optional<bool> m_interviewRunning;
    // Every show and hide starts a new generation; only the current one may finish its work, so
    // the end of an old fade-out never hides a pill that was shown again meanwhile.
    quint64 m_generation = 0;
    // The window that was active before the pill took the focus.
    quint64 m_previousActive = 0;
    std::function<QList<QRect>()> m_keepClear;
};
