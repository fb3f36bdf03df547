#include "pill-ui/PillWindowController.h"

#include "companion/OverlayWindowController.h"
#include "pill-ui/UiModule.h"
#include "pill/PillModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

PillWindowController::PillWindowController(OverlayWindowController *overlay, ConversationStore *store, QObject *parent)
    : PillPresenter(parent)
    , m_overlay(overlay)
    , m_model(new PillModel(overlay, store, this))
    , m_panel(new QQuickView)
{
    UiModule::addTo(*m_panel->engine());
    m_panel->setObjectName(panelIdentifier);
    m_panel->setTitle(QStringLiteral("Parlune Pill"));
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    m_panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model)},
                                   {QStringLiteral("controller"), QVariant::fromValue(this)}});
    m_panel->setSource(QUrl(QStringLiteral("qrc:/Parlune/Ui/pill-ui/PillView.qml")));
    m_panel->resize(360, 120);
}

PillWindowController::~PillWindowController()
{
    delete m_panel;
}

bool PillWindowController::isVisible() const
{
    return m_panel->isVisible();
}

bool PillWindowController::isKeyWindow() const
{
    return m_panel->isActive();
}

void PillWindowController::show()
{
    const QPoint cursor = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const int x = std::clamp(cursor.x() - m_panel->width() / 2, area.left(), area.right() - m_panel->width());
        const int y = std::clamp(cursor.y() + 16, area.top(), area.bottom() - m_panel->height());
        m_panel->setPosition(x, y);
    }
    m_hasBeenShown = true;
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
    if (m_overlay)
        m_overlay->startFollow();
    Q_EMIT focusInputRequested();
}

void PillWindowController::hide()
{
    if (m_overlay)
        m_overlay->stopFollow();
    m_panel->hide();
}

void PillWindowController::appendDictation(const QString &text)
{
    if (text.isEmpty())
        return;
    QString query = m_model->query();
    if (!query.isEmpty() && !query.back().isSpace())
        query += QLatin1Char(' ');
    m_model->setQuery(query + text);
    Q_EMIT focusInputRequested();
}
