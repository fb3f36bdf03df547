#pragma once

#include <QTranslator>

// Names the keys of a shortcut as this desktop's key table does: Qt calls the logo key "Meta",
// the desktop and every Parlune text call it "Super". Menus draw shortcuts through this.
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
