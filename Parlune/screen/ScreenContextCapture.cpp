#include "screen/ScreenContextCapture.h"

#include "platform/AccessibilityAdvice.h"
#include "platform/AccessibilityReader.h"
#include "platform/AccessibilityTrust.h"
#include "platform/FrontmostApplication.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <deque>
#include <memory>

PARLUNE_LOGGING_CATEGORY(lcScreenContextCapture, "ScreenContextCapture")

namespace ScreenContextCapture {
namespace {
struct Collected {
    QString text;
    qsizetype characters = 0;
    bool full() const { return characters >= kMaxWindowCharacters; }
    // Appends each value once; false once the text is full.
    bool append(const QStringList &values)
    {
        for (const QString &value : values) {
            text += value + QLatin1Char('\n');
            characters += Graphemes::count(value) + 1;
            if (full())
                return false;
        }
        return true;
    }
};

QStringList distinct(std::optional<QString> value, const QStringList &others)
{
    QStringList values;
    if (value && !value->isEmpty())
        values << *value;
    for (const QString &other : others) {
        if (!other.isEmpty() && !values.contains(other))
            values << other;
    }
    return values;
}

QStringList ownValues(const AccessibleElement &element)
{
    std::optional<QString> value;
    if (!element.isSecret())
        value = element.value(kMaxWindowCharacters);
    return distinct(std::move(value), {element.title(), element.description()});
}

// `skip` is a child already read (the branch that holds the focus).
void walkAndCollectText(const AccessibleElement &element, Collected &into, int depth,
                        const std::function<bool()> &outOfTime, const AccessibleElement *skip = nullptr)
{
    if (depth > kMaxDepth || into.full() || outOfTime())
        return;
    // What is not on screen (closed menus above all, which come before the document) is not
    // what the user looks at, and would spend the budget before the document is reached.
    if (depth > 0 && !element.isShowing())
        return;
    if (!into.append(ownValues(element)))
        return;
    for (const auto &child : element.children()) {
        if (skip && child->isSameAs(*skip))
            continue;
        walkAndCollectText(*child, into, depth + 1, outOfTime);
        if (into.full() || outOfTime())
            return;
    }
}

// The focused element's ancestors, nearest first, up to and including the window; empty when
// the focus is not inside the window (a popup of its own) or the way up cannot be read.
std::vector<std::unique_ptr<AccessibleElement>> ancestorsWithin(const AccessibleElement &window,
                                                                const AccessibleElement &focused)
{
    std::vector<std::unique_ptr<AccessibleElement>> chain;
    for (std::unique_ptr<AccessibleElement> up = focused.parent(); up && int(chain.size()) < kMaxDepth;
         up = chain.back()->parent()) {
        const bool top = up->isSameAs(window);
        chain.push_back(std::move(up));
        if (top)
            return chain;
    }
    return {};
}
} // namespace

QString collectWindowText(const AccessibleElement &window, const std::function<bool()> &outOfTime)
{
    return collectWindowText(window, nullptr, outOfTime);
}

QString collectWindowText(const AccessibleElement &window, const AccessibleElement *focused,
                          const std::function<bool()> &outOfTime)
{
    Collected collected;
    std::vector<std::unique_ptr<AccessibleElement>> chain;
    if (focused && focused->isShowing())
        chain = ancestorsWithin(window, *focused);
    if (chain.empty()) {
        walkAndCollectText(window, collected, 0, outOfTime);
        return Graphemes::left(collected.text, kMaxWindowCharacters);
    }

    // Where the user is (the window's title, the panes' names), from the window down.
    for (auto it = chain.rbegin(); it != chain.rend() && !outOfTime(); ++it) {
        if (!collected.append(distinct(std::nullopt, {(*it)->title(), (*it)->description()})))
            return Graphemes::left(collected.text, kMaxWindowCharacters);
    }
    // The focused element: in a long document, the text around the caret.
    const int focusedDepth = int(chain.size());
    std::optional<QString> near;
    if (!focused->isSecret())
        near = focused->valueNearCaret(kMaxFocusedCharacters);
    if (collected.append(distinct(std::move(near), {focused->title(), focused->description()}))) {
        for (const auto &child : focused->children()) {
            walkAndCollectText(*child, collected, focusedDepth + 1, outOfTime);
            if (collected.full() || outOfTime())
                break;
        }
    }
    // Then outwards: each ancestor's own text and its other branches, nearest first.
    const AccessibleElement *read = focused;
    for (int i = 0; i < int(chain.size()) && !collected.full() && !outOfTime(); ++i) {
        const AccessibleElement &ancestor = *chain[size_t(i)];
        std::optional<QString> value;
        if (!ancestor.isSecret())
            value = ancestor.value(kMaxWindowCharacters);
        if (!collected.append(distinct(std::move(value), {})))
            break;
        for (const auto &child : ancestor.children()) {
            if (child->isSameAs(*read))
                continue;
            walkAndCollectText(*child, collected, focusedDepth - i, outOfTime);
            if (collected.full() || outOfTime())
                break;
        }
        read = &ancestor;
    }
    return Graphemes::left(collected.text, kMaxWindowCharacters);
}

bool showsAWebPage(const AccessibleElement &window, const std::function<bool()> &outOfTime)
{
    std::deque<std::pair<std::unique_ptr<AccessibleElement>, int>> pending;
    for (auto &child : window.children())
        pending.emplace_back(std::move(child), 1);
    int looked = 0;
    while (!pending.empty() && looked < kMaxPageSearch && !outOfTime()) {
        auto [element, depth] = std::move(pending.front());
        pending.pop_front();
        ++looked;
        if (!element->isShowing())
            continue;
        std::vector<std::unique_ptr<AccessibleElement>> children = element->children();
        if (element->role() == QLatin1String("AXWebArea")
            && (!children.empty() || !element->value(1).value_or(QString()).isEmpty()))
            return true;
        if (depth < kMaxDepth) {
            for (auto &child : children)
                pending.emplace_back(std::move(child), depth + 1);
        }
    }
    return false;
}

QCoro::Task<Snapshot> capture(const AccessibilityTrust *trust, const FrontmostApplication *frontmost,
                              AccessibilityReader *reader)
{
    if (!trust || !trust->isTrusted()) {
        Log::warning(lcScreenContextCapture(), QStringLiteral("AX not trusted — returning empty snapshot"));
        co_return Snapshot{};
    }
    const std::optional<FrontmostApplication::App> app = frontmost ? frontmost->frontmost() : std::nullopt;
    if (!app || app->pid <= 0 || !reader) {
        Log::line(lcScreenContextCapture(), QStringLiteral("No focused application via AX"));
        co_return Snapshot{};
    }

    auto snapshot = std::make_shared<Snapshot>();
    snapshot->appName = app->name;
    snapshot->appBundleID = app->bundleIdentifier;
    // An application that is not on the accessibility bus still has its name from the window system.
    // Named, not a temporary inside co_await: GCC destroys such temporaries twice.
    const bool browser = AccessibilityAdvice::isChromium(app->bundleIdentifier, app->pid);
    AccessibilityReader::Work read = [snapshot, browser](const AccessibilityReader::Focus &focus) {
        if (!focus.found) {
            snapshot->pageHidden = browser;
            return;
        }
        if (focus.focusedElement) {
            snapshot->focusedRole = focus.focusedElement->role();
            snapshot->focusedIsSecret = focus.focusedElement->isSecret();
            if (!snapshot->focusedIsSecret)
                snapshot->focusedValue = focus.focusedElement->value(-1).value_or(QString());
        }
        if (focus.focusedWindow) {
            const QDeadlineTimer deadline(kWalkDeadlineMs);
            snapshot->windowText = collectWindowText(*focus.focusedWindow, focus.focusedElement,
                                                     [deadline] { return deadline.hasExpired(); });
            // The title and the browser's own buttons are no page.
            if (browser) {
                const QDeadlineTimer searchDeadline(kWalkDeadlineMs);
                snapshot->pageHidden
                    = !showsAWebPage(*focus.focusedWindow, [searchDeadline] { return searchDeadline.hasExpired(); });
            }
        } else {
            snapshot->pageHidden = browser;
        }
    };
    co_await reader->withFocus(app->pid, std::move(read));
    Log::line(lcScreenContextCapture(), QStringLiteral("AX snapshot app=%1 role=%2 windowChars=%3")
                                            .arg(snapshot->appName, snapshot->focusedRole)
                                            .arg(Graphemes::count(snapshot->windowText)));
    co_return *snapshot;
}

} // namespace ScreenContextCapture
