#pragma once

#include "app/AppearanceController.h"
#include "pill-ui/UiModule.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>

// Shows one view of the Parlune.Ui module on the kit's paper, with its model, in a real window.
class QuickViewHost
{
public:
    // `type` is the view's QML type (e.g. "SignInForm"); it gets `model` as its required model.
    QuickViewHost(const QString &type, QObject *model, int width = 380)
        : m_view(std::make_unique<QQuickView>())
    {
        const QString host = QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    id: host
    property var viewModel
    width: %2
    height: content.implicitHeight + 48
    color: BrenvollStyle.paper
    %1 { id: content; objectName: "content"; model: host.viewModel; x: 24; y: 24; width: host.width - 48 }
}
)").arg(type).arg(width);
        load(host, {{QStringLiteral("viewModel"), QVariant::fromValue(model)}});
    }

    // A window whose root item is the given QML document (it may import Parlune.Ui).
    static std::unique_ptr<QuickViewHost> fromQml(const QString &qml)
    {
        std::unique_ptr<QuickViewHost> host(new QuickViewHost);
        host->load(qml, {});
        return host;
    }

    QQuickView &view() { return *m_view; }
    QQuickItem *root() const { return m_view->rootObject(); }
    QString errors() const { return m_errors; }

    // The visible-tree item with that object name (delegates and control parts included).
    QQuickItem *item(const QString &objectName) const { return find(root(), objectName); }

    // The item with that object name in the tree below `item` (itself included).
    static QQuickItem *find(QQuickItem *item, const QString &objectName)
    {
        return findIf(item, [&](QQuickItem *candidate) { return candidate->objectName() == objectName; });
    }

    // The first item in the tree below `item` (itself included) that `matches`.
    static QQuickItem *findIf(QQuickItem *item, const std::function<bool(QQuickItem *)> &matches)
    {
        if (!item)
            return nullptr;
        if (matches(item))
            return item;
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *found = findIf(child, matches))
                return found;
        }
        return nullptr;
    }

    // Every visible item with that object name in the tree below `item`, in tree order.
    static QList<QQuickItem *> findAll(QQuickItem *item, const QString &objectName)
    {
        QList<QQuickItem *> found;
        if (!item || !item->isVisible())
            return found;
        if (item->objectName() == objectName)
            found.append(item);
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            found.append(findAll(child, objectName));
        return found;
    }

    // The texts shown below `item`: every visible text item's text, in tree order.
    static QStringList visibleTexts(QQuickItem *item)
    {
        QStringList texts;
        if (!item || !item->isVisible() || item->opacity() == 0)
            return texts;
        const QVariant text = item->property("text");
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty()
            && (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput")))
            texts.append(text.toString());
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            texts.append(visibleTexts(child));
        return texts;
    }

    // Writes what the window shows to a PNG file.
    bool grabTo(const QString &path) { return m_view->grabWindow().save(path); }

    // The item's bounds in the window.
    static QRect sceneRect(const QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    }

    // The pixels of `area` that stand out from `background` by at least `delta` in lightness: the
    // ink of the texts and marks drawn there.
    static int inkPixels(const QImage &image, const QRect &area, const QColor &background, int delta = 96)
    {
        int count = 0;
        const QRect inside = area.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) >= delta)
                    ++count;
            }
        }
        return count;
    }

    // What the window shows once its picture is ready (after an appearance change or a resize,
    // the window catches up a little later); a null image when it never is.
    QImage grabWhen(const std::function<bool(const QImage &)> &ready, int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const QImage shot = m_view->grabWindow();
            if (ready(shot))
                return shot;
            QTest::qWait(20);
        }
        return {};
    }

    // Whether the image shows `colour` at `probe` (within a step of rounding) and holds every item
    // whole: the page in the appearance just applied, laid out to its full size.
    static bool shows(const QImage &image, QPoint probe, const QColor &colour, const QList<const QQuickItem *> &items)
    {
        const QColor c = image.pixelColor(probe);
        if (std::abs(c.red() - colour.red()) > 2 || std::abs(c.green() - colour.green()) > 2
            || std::abs(c.blue() - colour.blue()) > 2)
            return false;
        for (const QQuickItem *item : items) {
            if (!image.rect().contains(sceneRect(item)))
                return false;
        }
        return true;
    }

    bool show()
    {
        m_view->show();
        return QTest::qWaitForWindowExposed(m_view.get());
    }

    // A click at `offset` from the item's top-left corner (its centre when none is given).
    void click(QQuickItem *item, std::optional<QPointF> offset = std::nullopt)
    {
        const QPointF local = offset.value_or(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, item->mapToScene(local).toPoint());
    }

    // Switches the whole application to light or dark through the appearance controller the kit
    // follows (as the dashboard's setting does, without storing the choice).
    static void setDark(bool dark)
    {
        AppearanceController &appearance = AppearanceController::shared();
        appearance.setMode(dark ? AppearanceController::Mode::Dark : AppearanceController::Mode::Light);
        appearance.apply();
    }

private:
    QuickViewHost()
        : m_view(std::make_unique<QQuickView>())
    {
    }

    void load(const QString &qml, const QVariantMap &initialProperties)
    {
        UiModule::addTo(*m_view->engine());
        m_view->setResizeMode(QQuickView::SizeViewToRootObject);
        auto *component = new QQmlComponent(m_view->engine(), m_view.get());
        component->setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test-host/Host.qml")));
        QObject *object = component->isError() ? nullptr : component->createWithInitialProperties(initialProperties);
        if (!object) {
            m_errors = component->errorString();
            return;
        }
        m_view->setContent(component->url(), component, object);
    }

    std::unique_ptr<QQuickView> m_view;
    QString m_errors;
};
