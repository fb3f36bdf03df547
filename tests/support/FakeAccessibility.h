#pragma once

#include "platform/AccessibilityReader.h"

#include <QStringList>

#include <functional>

// A node of a scripted accessibility tree; counts reads of its value.
struct FakeNode {
    QString role = QStringLiteral("AXGroup");
    bool secret = false;
    bool showing = true;
    std::optional<QString> value;
    QString title;
    QString description;
    std::vector<std::shared_ptr<FakeNode>> children;
    mutable int valueReads = 0;
    std::function<void()> onRead; // runs whenever the node is read (e.g. to let time pass)
};

class FakeElement final : public AccessibleElement
{
public:
    explicit FakeElement(std::shared_ptr<FakeNode> node)
        : m_node(std::move(node))
    {
    }
    QString role() const override { return m_node->role; }
    bool isSecret() const override { return m_node->secret; }
    std::optional<QString> value(qsizetype) const override
    {
        ++m_node->valueReads;
        if (m_node->onRead)
            m_node->onRead();
        return m_node->value;
    }
    QString title() const override { return m_node->title; }
    QString description() const override { return m_node->description; }
    bool isShowing() const override { return m_node->showing; }
    std::vector<std::unique_ptr<AccessibleElement>> children() const override
    {
        std::vector<std::unique_ptr<AccessibleElement>> out;
        for (const auto &child : m_node->children)
            out.push_back(std::make_unique<FakeElement>(child));
        return out;
    }

private:
    std::shared_ptr<FakeNode> m_node;
};

class FakeAccessibilityReader final : public AccessibilityReader
{
public:
    qint64 pid = 0; // the application on the bus
    std::shared_ptr<FakeNode> focused;
    std::shared_ptr<FakeNode> window;

    QCoro::Task<void> withFocus(qint64 askedPid, Work work) override
    {
        Focus focus;
        focus.found = askedPid == pid;
        std::unique_ptr<FakeElement> focusedElement, windowElement;
        if (focus.found && focused)
            focusedElement = std::make_unique<FakeElement>(focused);
        if (focus.found && window)
            windowElement = std::make_unique<FakeElement>(window);
        focus.focusedElement = focusedElement.get();
        focus.focusedWindow = windowElement.get();
        work(focus);
        co_return;
    }
};
