#pragma once

#include "pill/PillModel.h"
#include "pill/PillPresenter.h"
#include "platform/FrontmostApplication.h"
#include "platform/PasteKeystroke.h"

#include <QStringList>

// The active application a test sets by hand.
class FakeFrontmostApplication final : public FrontmostApplication
{
public:
    std::optional<App> app;
    std::optional<App> frontmost() const override { return app; }
};

// Counts paste keys instead of sending them; `fetch()` plays a target reading the clipboard.
class FakePasteKeystroke final : public PasteKeystroke
{
    Q_OBJECT

public:
    using PasteKeystroke::PasteKeystroke;
    bool available = true;
    int posted = 0;
    bool postPaste() override
    {
        if (available)
            ++posted;
        return available;
    }
    void fetch() { Q_EMIT clipboardFetched(); }
};

// A pill panel without a window.
class FakePillPresenter final : public PillPresenter
{
    Q_OBJECT

public:
    explicit FakePillPresenter(QObject *parent = nullptr)
        : PillPresenter(parent)
        , m_model(new PillModel(nullptr, nullptr, this))
    {
    }
    PillModel *model() const override { return m_model; }
    bool isVisible() const override { return visible; }
    bool isKeyWindow() const override { return key; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void appendDictation(const QString &text) override { appended.append(text); }

    bool visible = false;
    bool key = false;
    QStringList appended;

private:
    PillModel *m_model;
};
