#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One element of another application's accessibility tree, read on the accessibility thread.
// Failed reads give empty values.
class AccessibleElement
{
public:
    virtual ~AccessibleElement() = default;

    // The role in the vocabulary the prompts use: "AXTextField", "AXTextArea", "AXButton" …
    virtual QString role() const = 0;
    // A field whose text must never be read (passwords).
    virtual bool isSecret() const = 0;
    // The element's text when it holds text (at most `limit` characters of it); nothing for
    // elements without text, such as a slider's number.
    virtual std::optional<QString> value(qsizetype limit) const = 0;
    virtual QString title() const = 0;
    virtual QString description() const = 0;
    virtual std::vector<std::unique_ptr<AccessibleElement>> children() const = 0;
    // On screen now: a closed menu, another tab's page or a collapsed panel is not.
    virtual bool isShowing() const { return true; }
    // The element that holds this one; null at the top or when it cannot be read.
    virtual std::unique_ptr<AccessibleElement> parent() const { return nullptr; }
    // Whether both stand for the same element of the tree.
    virtual bool isSameAs(const AccessibleElement &other) const { return this == &other; }
    // At most `limit` characters of the text around the caret (from the start where the element
    // has no caret); nothing for elements without text.
    virtual std::optional<QString> valueNearCaret(qsizetype limit) const { return value(limit); }
};
