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
    // A browser of the Chromium kind showed no web page with anything in it: its window gave only
    // its own frame (title, tabs, buttons), the page being kept off the accessibility bus.
    bool pageHidden = false;
    // The focused field takes a password: its text is never read, and nothing is pasted into it.
    bool focusedIsSecret = false;

    bool isEmpty() const { return appName.isEmpty() && windowText.isEmpty(); }
};

constexpr qsizetype kMaxWindowCharacters = 12000;
constexpr int kMaxDepth = 24;
// The focused text's share of the window text: a big document leaves room for what is around it.
constexpr qsizetype kMaxFocusedCharacters = 8000;
// A window that answers slowly gives what was read by then.
constexpr int kWalkDeadlineMs = 1500;
// How many elements the look for a web page reads at most.
constexpr int kMaxPageSearch = 3000;

// Whether `window` holds a web document with something in it (within a bounded look, of what
// is showing).
bool showsAWebPage(const AccessibleElement &window, const std::function<bool()> &outOfTime);

// Never fails: what cannot be read stays empty.
QCoro::Task<Snapshot> capture(const AccessibilityTrust *trust, const FrontmostApplication *frontmost,
                              AccessibilityReader *reader);

// The window's text: a depth-first walk over what is showing, appending each element's distinct
// value, title and description, one per line, to at most kMaxWindowCharacters characters. Secret
// fields' text is never read. `outOfTime` ends the walk early with what it has.
QString collectWindowText(const AccessibleElement &window, const std::function<bool()> &outOfTime);
// The same, starting where the user works: the names of the panes that hold the focused element,
// the focused element's text around its caret (at most kMaxFocusedCharacters), then its
// neighbours, branch by branch outwards, and the rest of the window last. A focus outside the
// window (or none) reads the window from the top.
QString collectWindowText(const AccessibleElement &window, const AccessibleElement *focused,
                          const std::function<bool()> &outOfTime);

} // namespace ScreenContextCapture
