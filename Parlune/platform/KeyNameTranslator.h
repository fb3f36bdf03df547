#pragma once

#include <QTranslator>

// Names the keys of a shortcut as this desktop does: Qt calls the logo key "Meta", which KDE
// Plasma does too, and other desktops and Parlune's texts call it "Super". Menus draw shortcuts
// through this.
class KeyNameTranslator : public QTranslator
{
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    // Installs one for the whole process, once.
    static void installOnce();

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr, int n = -1) const override;
};
