#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class AccessibilityReader;
class AccessibilityTrust;
class AccessibleElement;
class FrontmostApplication;

// What the user is working in, read through the accessibility interface: the frontmost
// application, the focused control with its text, and the visible text of the focused window.
namespace ScreenContextCapture {

struct Snapshot {
    QString appName;
    QString appBundleID;
    QString focusedRole;
    QString focusedValue;
    QString windowText; // at most kMaxWindowCharacters user-perceived characters

    bool isEmpty() const { return appName.isEmpty() && windowText.isEmpty(); }
};

constexpr qsizetype kMaxWindowCharacters = 12000;
constexpr int kMaxDepth = 24;
// A window that answers slowly gives what was read by then.
constexpr int kWalkDeadlineMs = 1500;

// Never fails: what cannot be read stays empty.
QCoro::Task<Snapshot> capture(const AccessibilityTrust *trust, const FrontmostApplication *frontmost,
                              AccessibilityReader *reader);

// The window's text: a depth-first walk appending each element's distinct value, title and
// description, one per line, to at most kMaxWindowCharacters characters. Secret fields' text is
// never read. `outOfTime` ends the walk early with what it has.
QString collectWindowText(const AccessibleElement &window, const std::function<bool()> &outOfTime);

} // namespace ScreenContextCapture
