#include "pill-ui/kit/BrenvollStyle.h"

#include "app/AppearanceController.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace {

const QString iconRoot = QStringLiteral(":/Parlune/Ui/Resources/icons/");

bool familyInstalled(const QString &family)
{
    return QFontDatabase::families().contains(family);
}

} // namespace

std::optional<BrenvollStyle::Face> BrenvollStyle::resolveFace(const QString &faceName)
{
    if (faceName == monoFace) {
        const QString family = QStringLiteral("Departure Mono");
        return Face{familyInstalled(family) ? family : QStringLiteral("monospace"), QFont::Normal, false};
    }
    if (faceName == textFace) {
        const QString family = QStringLiteral("Geist");
        return Face{familyInstalled(family) ? family : QStringLiteral("sans-serif"), QFont::Normal, false};
    }
    const bool italic = faceName == displayItalicFace;
    if (faceName == displayFace || italic) {
        // The display face is always the heaviest cut; DejaVu Serif Bold only stands in for it.
        const QString family = QStringLiteral("Fraunces");
        if (familyInstalled(family))
            return Face{family, QFont::Black, italic};
        return Face{QStringLiteral("DejaVu Serif"), QFont::Bold, italic};
    }
    return std::nullopt;
}

void BrenvollStyle::useTextFaceByDefault()
{
    const QString family = resolveFace(textFace)->family;
    if (!familyInstalled(family))
        return;
    QFont font = QGuiApplication::font();
    font.setFamilies({family});
    QGuiApplication::setFont(font);
}

BrenvollStyle::BrenvollStyle(QObject *parent)
    : QObject(parent)
{
    connect(&AppearanceController::shared(), &AppearanceController::appearanceChanged, this,
            &BrenvollStyle::appearanceChanged);
}

bool BrenvollStyle::dark() const
{
    return AppearanceController::shared().isDark();
}

QColor BrenvollStyle::color(BrenvollPalette::Role role) const
{
    return BrenvollPalette::color(role, dark() ? BrenvollPalette::Appearance::Dark : BrenvollPalette::Appearance::Light);
}

QColor BrenvollStyle::liveGreen() const
{
    const BrenvollPalette::Rgba c = BrenvollPalette::liveGreen;
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

QString BrenvollStyle::monoFamily() const
{
    return resolveFace(monoFace)->family;
}

QFont BrenvollStyle::face(const QString &faceName, qreal px, qreal tracking, bool upperCase) const
{
    QFont font = QGuiApplication::font();
    if (const std::optional<Face> resolved = resolveFace(faceName)) {
        font.setFamilies({resolved->family});
        font.setWeight(resolved->weight);
        font.setItalic(resolved->italic);
        font.setStyleName(QString());
    } else {
        font.setWeight(QFont::Normal);
    }
    font.setPointSizeF(pointSize(px));
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    if (upperCase)
        font.setCapitalization(QFont::AllUppercase);
    return font;
}

qreal BrenvollStyle::pointSize(qreal px)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return px * 72.0 / (dpi > 0 ? dpi : 96.0);
}

QStringList BrenvollStyle::symbolNames()
{
    return {
        QStringLiteral("line.3.horizontal"), QStringLiteral("sparkle"), QStringLiteral("sparkles"),
        QStringLiteral("mic.fill"), QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("checkmark"),
        QStringLiteral("ellipsis"), QStringLiteral("plus"), QStringLiteral("xmark.circle.fill"),
        QStringLiteral("arrow.up.right"), QStringLiteral("arrow.counterclockwise"), QStringLiteral("arrow.up.circle.fill"),
        QStringLiteral("arrowshape.turn.up.left.fill"), QStringLiteral("questionmark.circle"),
        QStringLiteral("waveform.badge.mic"), QStringLiteral("brain"),
    };
}

QUrl BrenvollStyle::icon(const QString &name, const QString &layer)
{
    const QString file = layer.isEmpty() ? name : name + QLatin1Char('.') + layer;
    return QUrl(QStringLiteral("qrc") + iconRoot + file + QStringLiteral(".svg"));
}

bool BrenvollStyle::hasIconLayer(const QString &name, const QString &layer)
{
    return QFile::exists(iconRoot + name + QLatin1Char('.') + layer + QStringLiteral(".svg"));
}
