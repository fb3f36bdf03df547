#pragma once

#include "pill-ui/kit/BrenvollPalette.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The kit's palette, faces and icons for QML (`BrenvollStyle.paper`, `BrenvollStyle.face(...)`).
// Colours follow AppearanceController: light or dark, re-resolved whenever it applies a change.
class BrenvollStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)

    // Editorial palette.
    Q_PROPERTY(QColor paper READ paper NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bone READ bone NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink900 READ ink900 NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink600 READ ink600 NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink400 READ ink400 NOTIFY appearanceChanged)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY appearanceChanged)
    // The pill's semantic colours and materials.
    Q_PROPERTY(QColor label READ label NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondaryLabel READ secondaryLabel NOTIFY appearanceChanged)
    Q_PROPERTY(QColor placeholderText READ placeholderText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tertiaryFill READ tertiaryFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor red READ red NOTIFY appearanceChanged)
    Q_PROPERTY(QColor orange READ orange NOTIFY appearanceChanged)
    Q_PROPERTY(QColor thinMaterial READ thinMaterial NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ultraThinMaterial READ ultraThinMaterial NOTIFY appearanceChanged)
    Q_PROPERTY(QColor hudMaterial READ hudMaterial NOTIFY appearanceChanged)
    // The status chip's live and ok dot.
    Q_PROPERTY(QColor liveGreen READ liveGreen CONSTANT)

    // The symbols the pill and the notch draw, by name (each is icons/<name>.svg).
    Q_PROPERTY(QStringList symbolNames READ symbolNames CONSTANT)

    // The family the mono face resolves to ("Departure Mono", or the desktop's monospace).
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)

public:
    // The four faces, asked for by these names.
    static inline const QString textFace = QStringLiteral("Geist-Regular");
    static inline const QString monoFace = QStringLiteral("DepartureMono-Regular");
    static inline const QString displayFace = QStringLiteral("Fraunces-9ptBlack");
    static inline const QString displayItalicFace = QStringLiteral("Fraunces-9ptBlackItalic");

    struct Face {
        QString family;
        QFont::Weight weight;
        bool italic;
    };
    // The face a name stands for: the registered family when it is there, else its fallback.
    static std::optional<Face> resolveFace(const QString &faceName);
    // Makes the text face the application's default, once the bundled faces are registered: the
    // labels and headings that name no face (a weight at most) are then drawn in it, as the rest
    // is, instead of in the desktop's default sans. Without the face the default stays.
    static void useTextFaceByDefault();

    explicit BrenvollStyle(QObject *parent = nullptr);

    bool dark() const;
    QColor color(BrenvollPalette::Role role) const;

    QColor paper() const { return color(BrenvollPalette::Role::Paper); }
    QColor bone() const { return color(BrenvollPalette::Role::Bone); }
    QColor ink900() const { return color(BrenvollPalette::Role::Ink900); }
    QColor ink600() const { return color(BrenvollPalette::Role::Ink600); }
    QColor ink400() const { return color(BrenvollPalette::Role::Ink400); }
    QColor hairline() const { return color(BrenvollPalette::Role::Hairline); }
    QColor label() const { return color(BrenvollPalette::Role::Label); }
    QColor secondaryLabel() const { return color(BrenvollPalette::Role::SecondaryLabel); }
    QColor placeholderText() const { return color(BrenvollPalette::Role::PlaceholderText); }
    QColor tertiaryFill() const { return color(BrenvollPalette::Role::TertiaryFill); }
    QColor accent() const { return color(BrenvollPalette::Role::Accent); }
    QColor windowBackground() const { return color(BrenvollPalette::Role::WindowBackground); }
    QColor red() const { return color(BrenvollPalette::Role::Red); }
    QColor orange() const { return color(BrenvollPalette::Role::Orange); }
    QColor thinMaterial() const { return color(BrenvollPalette::Role::ThinMaterial); }
    QColor ultraThinMaterial() const { return color(BrenvollPalette::Role::UltraThinMaterial); }
    QColor hudMaterial() const { return color(BrenvollPalette::Role::HudMaterial); }
    QColor liveGreen() const;

    QString monoFamily() const;
    static QStringList symbolNames();

    // A font of a named face (empty: the system font) at `px` logical pixels, which may be
    // fractional, with letter tracking in pixels and optionally drawn in upper case.
    Q_INVOKABLE QFont face(const QString &faceName, qreal px, qreal tracking = 0, bool upperCase = false) const;
    // Point size that draws `px` logical pixels: px × 72 / logical dpi.
    Q_INVOKABLE static qreal pointSize(qreal px);

    // A bundled icon by its symbol name; `layer` picks a second layer ("secondary") where one exists.
    Q_INVOKABLE static QUrl icon(const QString &name, const QString &layer = {});
    Q_INVOKABLE static bool hasIconLayer(const QString &name, const QString &layer);

Q_SIGNALS:
    void appearanceChanged();
};
