#pragma once

#include "pill/PillPresenter.h"

#include <QPointer>

class ConversationStore;
class OverlayWindowController;
class PillModel;
class QQuickView;

// Owner of the pill's floating panel: show, hide, placement and dictation into its text field.
class PillWindowController : public PillPresenter
{
    Q_OBJECT

public:
    static inline const QString panelIdentifier = QStringLiteral("ParlunePillPanel");

    PillWindowController(OverlayWindowController *overlay, ConversationStore *store, QObject *parent = nullptr);
    ~PillWindowController() override;

    PillModel *model() const override { return m_model; }
    QQuickView *panel() const { return m_panel; }
    bool hasBeenShown() const { return m_hasBeenShown; }

    bool isVisible() const override;
    bool isKeyWindow() const override;
    void show() override;
    void hide() override;
    void appendDictation(const QString &text) override;

Q_SIGNALS:
    void focusInputRequested();

private:
    QPointer<OverlayWindowController> m_overlay;
    PillModel *m_model;
    QQuickView *m_panel;
    bool m_hasBeenShown = false;
};
