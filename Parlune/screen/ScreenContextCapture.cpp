#include "screen/ScreenContextCapture.h"

#include "platform/AccessibilityReader.h"
#include "platform/AccessibilityTrust.h"
#include "platform/FrontmostApplication.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <memory>

PARLUNE_LOGGING_CATEGORY(lcScreenContextCapture, "ScreenContextCapture")

namespace ScreenContextCapture {
namespace {
struct Collected {
    QString text;
    qsizetype characters = 0;
    bool full() const { return characters >= kMaxWindowCharacters; }
};

void walkAndCollectText(const AccessibleElement &element, Collected &into, int depth,
                        const std::function<bool()> &outOfTime)
{
    if (depth > kMaxDepth || into.full() || outOfTime())
        return;
    // What is not on screen (closed menus above all, which come before the document) is not
    // what the user looks at, and would spend the budget before the document is reached.
    if (depth > 0 && !element.isShowing())
        return;
    QStringList values;
    if (!element.isSecret()) {
        if (const std::optional<QString> value = element.value(kMaxWindowCharacters); value && !value->isEmpty())
            values << *value;
    }
    for (const QString &value : {element.title(), element.description()}) {
        if (!value.isEmpty() && !values.contains(value))
            values << value;
    }
    for (const QString &value : values) {
        into.text += value + QLatin1Char('\n');
        into.characters += Graphemes::count(value) + 1;
        if (into.full())
            return;
    }
    for (const auto &child : element.children()) {
        walkAndCollectText(*child, into, depth + 1, outOfTime);
        if (into.full() || outOfTime())
            return;
    }
}
} // namespace

QString collectWindowText(const AccessibleElement &window, const std::function<bool()> &outOfTime)
{
    Collected collected;
    walkAndCollectText(window, collected, 0, outOfTime);
    return Graphemes::left(collected.text, kMaxWindowCharacters);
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
    AccessibilityReader::Work read = [snapshot](const AccessibilityReader::Focus &focus) {
        if (!focus.found)
            return;
        if (focus.focusedElement) {
            snapshot->focusedRole = focus.focusedElement->role();
            if (!focus.focusedElement->isSecret())
                snapshot->focusedValue = focus.focusedElement->value(-1).value_or(QString());
        }
        if (focus.focusedWindow) {
            const QDeadlineTimer deadline(kWalkDeadlineMs);
            snapshot->windowText =
                collectWindowText(*focus.focusedWindow, [deadline] { return deadline.hasExpired(); });
        }
    };
    co_await reader->withFocus(app->pid, std::move(read));
    Log::line(lcScreenContextCapture(), QStringLiteral("AX snapshot app=%1 role=%2 windowChars=%3")
                                            .arg(snapshot->appName, snapshot->focusedRole)
                                            .arg(Graphemes::count(snapshot->windowText)));
    co_return *snapshot;
}

} // namespace ScreenContextCapture
