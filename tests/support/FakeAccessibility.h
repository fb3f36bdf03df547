/*
 * Lets a test script an accessibility tree as shared nodes and read it through the platform's
 * interface. The reader hands its focused and window nodes to the work callback as FakeElement
 * wrappers, and walking to children or a parent makes further wrappers. All state stays in the
 * nodes, so a value read is counted whichever wrapper made it.
 */
#pragma once

#include "platform/AccessibilityReader.h"

#include <QStringList>

#include <algorithm>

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
    std::optional<qsizetype> caret; // where the caret is in `value`, for text that has one
};

class FakeElement final : public AccessibleElement
{
public:
    // `root` is the top of the tree the node is in, where parent() looks for it (the node itself
    // by default).
    explicit FakeElement(std::shared_ptr<FakeNode> node, std::shared_ptr<FakeNode> root = nullptr)
        : m_node(std::move(node))
        , m_root(root ? std::move(root) : m_node)
    {
    }
    QString role() const override { return m_node->role; }
    bool isSecret() const override { return m_node->secret; }
    std::optional<QString> value(qsizetype) const override
    {
        // The hook runs before the value is returned, so a change it makes to the node is what the
        // caller gets.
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
            out.push_back(std::make_unique<FakeElement>(child, m_root));
        return out;
    }
    std::unique_ptr<AccessibleElement> parent() const override
    {
        // Nodes have no upward link, so the tree is searched from the root; the root itself, or a
        // node outside that tree, has no parent.
        const std::shared_ptr<FakeNode> holder = holderOf(m_root, m_node.get());
        return holder ? std::make_unique<FakeElement>(holder, m_root) : nullptr;
    }
    bool isSameAs(const AccessibleElement &other) const override
    {
        // Each walk makes new wrappers, so identity is that of the node and not of the element.
        const auto *fake = dynamic_cast<const FakeElement *>(&other);
        return fake && fake->m_node == m_node;
    }
    std::optional<QString> valueNearCaret(qsizetype limit) const override
    {
        std::optional<QString> text = value(-1);
        if (!text || !m_node->caret || text->size() <= limit)
            return text;
        // The window is centred on the caret but kept inside the text: with 100 characters, a
        // limit of 20 and the caret at 95, the start 85 is pulled back to 80.
        const qsizetype start = std::clamp<qsizetype>(*m_node->caret - limit / 2, 0, text->size() - limit);
        return text->mid(start, limit);
    }

private:
    static std::shared_ptr<FakeNode> holderOf(const std::shared_ptr<FakeNode> &from, const FakeNode *node)
    {
        for (const auto &child : from->children) {
            if (child.get() == node)
                return from;
            if (auto found = holderOf(child, node))
                return found;
        }
        return nullptr;
    }

    std::shared_ptr<FakeNode> m_node;
    std::shared_ptr<FakeNode> m_root;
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
        // These locals own the elements behind the raw pointers in `focus`, so the callback must
        // not keep those pointers. For another pid both stay null, and the callback still runs
        // with `found` false.
        std::unique_ptr<FakeElement> focusedElement, windowElement;
        if (focus.found && focused)
            focusedElement = std::make_unique<FakeElement>(focused, window);
        if (focus.found && window)
            windowElement = std::make_unique<FakeElement>(window);
        focus.focusedElement = focusedElement.get();
        focus.focusedWindow = windowElement.get();
        work(focus);
        co_return;
    }
};
