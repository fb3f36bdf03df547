#include "platform/linux/AtspiAccessibilityReader.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

// atspi's headers use `signals` as a name, which Qt defines as a keyword.
#undef signals
#include <atspi/atspi.h>

#include <algorithm>
#include <deque>

#include <dlfcn.h>

PARLUNE_LOGGING_CATEGORY(lcAccessibilityReader, "AccessibilityReader")

namespace {
// The context the reader's thread runs libatspi with; null on every other thread.
thread_local GMainContext *t_readerContext = nullptr;
} // namespace

// libatspi attaches the connection it opens to each application's own bus (GTK's, LibreOffice's,
// the browsers') to GLib's global default context, which Qt's GUI thread runs. The GUI thread then
// serviced that connection while the reader's thread was calling over it, and libdbus ended the
// process on a watch the two threads raced for ("arguments to dbus_watch_handle() were
// incorrect"). Set up from the reader's thread, a connection is attached to the reader's context.
extern "C" __attribute__((visibility("default"))) void atspi_dbus_connection_setup_with_g_main(DBusConnection *connection,
                                                                                              GMainContext *context)
{
    using Setup = void (*)(DBusConnection *, GMainContext *);
    static const auto library = reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (t_readerContext && (!context || context == g_main_context_default()))
        context = t_readerContext;
    if (library && library != &atspi_dbus_connection_setup_with_g_main)
        library(connection, context);
}

namespace {
// Whether the session has an accessibility bus to connect to: named in the environment, or handed
// out by the bus launcher on the session bus.
bool accessibilityBusOffered(int timeoutMs)
{
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return true;
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    return reply.isValid() && !reply.value().isEmpty();
}

QString take(gchar *text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

void dropError(GError **error)
{
    if (*error) {
        g_error_free(*error);
        *error = nullptr;
    }
}

struct States {
    bool editable = false;
    bool multiLine = false;
    bool active = false;
    bool focused = false;
    bool showing = false;
    bool visible = false;
};

States statesOf(AtspiAccessible *accessible)
{
    States states;
    AtspiStateSet *set = atspi_accessible_get_state_set(accessible);
    if (!set)
        return states;
    states.editable = atspi_state_set_contains(set, ATSPI_STATE_EDITABLE);
    states.multiLine = atspi_state_set_contains(set, ATSPI_STATE_MULTI_LINE);
    states.active = atspi_state_set_contains(set, ATSPI_STATE_ACTIVE);
    states.focused = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
    states.showing = atspi_state_set_contains(set, ATSPI_STATE_SHOWING);
    states.visible = atspi_state_set_contains(set, ATSPI_STATE_VISIBLE);
    g_object_unref(set);
    return states;
}

AtspiRole roleOf(AtspiAccessible *accessible)
{
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    dropError(&error);
    return role;
}

constexpr gint kMaxChildren = 1000;

std::vector<AtspiAccessible *> childrenOf(AtspiAccessible *accessible)
{
    std::vector<AtspiAccessible *> children;
    GError *error = nullptr;
    // A spreadsheet's table counts every cell it could hold (2^31 in LibreOffice Calc).
    const gint count = std::min(atspi_accessible_get_child_count(accessible, &error), kMaxChildren);
    dropError(&error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(accessible, i, &error);
        dropError(&error);
        if (child)
            children.push_back(child);
    }
    return children;
}

// GTK 4 marks the elements inside a window visible but never showing: there, visible is what
// tells the page on screen from the hidden ones.
bool marksOnlyVisible(AtspiAccessible *application)
{
    GError *error = nullptr;
    const QString toolkit = take(atspi_accessible_get_toolkit_name(application, &error));
    dropError(&error);
    if (toolkit != QLatin1String("GTK"))
        return false;
    const QString version = take(atspi_accessible_get_toolkit_version(application, &error));
    dropError(&error);
    return version.startsWith(QLatin1String("4."));
}

bool isOnScreen(const States &states, bool onlyVisible)
{
    return states.showing || (onlyVisible && states.visible);
}

class AtspiElement final : public AccessibleElement
{
public:
    explicit AtspiElement(AtspiAccessible *accessible, bool onlyVisible) // takes the reference
        : m_accessible(accessible)
        , m_onlyVisible(onlyVisible)
    {
    }
    ~AtspiElement() override { g_object_unref(m_accessible); }
    AtspiElement(const AtspiElement &) = delete;
    AtspiElement &operator=(const AtspiElement &) = delete;

    QString role() const override
    {
        const States states = statesOf(m_accessible);
        return AtspiAccessibilityReader::axRole(roleOf(m_accessible), states.editable, states.multiLine);
    }
    bool isSecret() const override { return roleOf(m_accessible) == ATSPI_ROLE_PASSWORD_TEXT; }
    std::optional<QString> value(qsizetype limit) const override
    {
        AtspiText *text = atspi_accessible_get_text_iface(m_accessible);
        if (!text)
            return std::nullopt;
        GError *error = nullptr;
        gint count = atspi_text_get_character_count(text, &error);
        dropError(&error);
        // Offsets count code points; a user-perceived character may take several.
        if (limit >= 0)
            count = gint(std::min<qsizetype>(count, limit * 8));
        QString result;
        if (count > 0) {
            result = take(atspi_text_get_text(text, 0, count, &error));
            dropError(&error);
        }
        g_object_unref(text);
        return result;
    }
    QString title() const override
    {
        GError *error = nullptr;
        QString name = take(atspi_accessible_get_name(m_accessible, &error));
        dropError(&error);
        return name;
    }
    QString description() const override
    {
        GError *error = nullptr;
        QString text = take(atspi_accessible_get_description(m_accessible, &error));
        dropError(&error);
        return text;
    }
    std::vector<std::unique_ptr<AccessibleElement>> children() const override
    {
        std::vector<std::unique_ptr<AccessibleElement>> out;
        for (AtspiAccessible *child : childrenOf(m_accessible))
            out.push_back(std::make_unique<AtspiElement>(child, m_onlyVisible));
        return out;
    }
    bool isShowing() const override { return isOnScreen(statesOf(m_accessible), m_onlyVisible); }
    std::unique_ptr<AccessibleElement> parent() const override
    {
        GError *error = nullptr;
        AtspiAccessible *up = atspi_accessible_get_parent(m_accessible, &error);
        dropError(&error);
        return up ? std::make_unique<AtspiElement>(up, m_onlyVisible) : nullptr;
    }
    // libatspi keeps one object per element of an application.
    bool isSameAs(const AccessibleElement &other) const override
    {
        const auto *element = dynamic_cast<const AtspiElement *>(&other);
        return element && element->m_accessible == m_accessible;
    }
    std::optional<QString> valueNearCaret(qsizetype limit) const override
    {
        AtspiText *text = atspi_accessible_get_text_iface(m_accessible);
        if (!text)
            return std::nullopt;
        GError *error = nullptr;
        const gint count = atspi_text_get_character_count(text, &error);
        dropError(&error);
        gint caret = atspi_text_get_caret_offset(text, &error);
        dropError(&error);
        // Offsets count code points, so text with emoji gives fewer characters than asked.
        const gint length = gint(std::min<qsizetype>(std::max(limit, qsizetype(0)), std::max(count, 0)));
        const gint start = std::clamp(caret - length / 2, 0, std::max(count, 0) - length);
        QString result;
        if (length > 0) {
            result = take(atspi_text_get_text(text, start, start + length, &error));
            dropError(&error);
        }
        g_object_unref(text);
        return result;
    }

private:
    AtspiAccessible *m_accessible;
    bool m_onlyVisible;
};

// What the programs announced since the last read (a window made active, elements added or gone)
// waits on this thread's context, and libatspi's copy of their trees is only as fresh as what it
// has handled: handles all of it, waiting up to `waitMs` for more to arrive.
void handleAnnouncements(int waitMs)
{
    if (!t_readerContext)
        return;
    bool waited = waitMs <= 0;
    GSource *timer = nullptr;
    if (!waited) {
        timer = g_timeout_source_new(guint(waitMs));
        g_source_set_callback(
            timer, [](gpointer done) { *static_cast<bool *>(done) = true; return G_SOURCE_REMOVE; }, &waited, nullptr);
        g_source_attach(timer, t_readerContext);
    }
    for (int turn = 0; turn < AtspiAccessibilityReader::kMaxPendingTurns; ++turn) {
        if (!g_main_context_iteration(t_readerContext, !waited) && waited)
            break;
    }
    if (timer) {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
}

void unrefAll(std::vector<AtspiAccessible *> &list)
{
    for (AtspiAccessible *item : list)
        g_object_unref(item);
    list.clear();
}

// The focused elements below `root`, breadth first over what is showing, looking at a bounded
// number of elements: the first editable one (with `stopAtEditable`) or the deepest editable one,
// else the deepest focused one of any kind. A reference for the caller, or null.
AtspiAccessible *findFocusedBelow(AtspiAccessible *root, bool stopAtEditable, bool onlyVisible)
{
    std::deque<std::pair<AtspiAccessible *, int>> pending;
    pending.emplace_back(static_cast<AtspiAccessible *>(g_object_ref(root)), 0);
    AtspiAccessible *editable = nullptr;
    AtspiAccessible *other = nullptr;
    const auto keep = [](AtspiAccessible *&slot, AtspiAccessible *element) {
        if (slot)
            g_object_unref(slot);
        slot = static_cast<AtspiAccessible *>(g_object_ref(element));
    };
    int looked = 0;
    while (!pending.empty() && looked < AtspiAccessibilityReader::kMaxFocusSearch) {
        auto [current, depth] = pending.front();
        pending.pop_front();
        ++looked;
        States states;
        if (depth > 0)
            states = statesOf(current);
        else
            states.showing = true; // the root's own focus does not count
        // Breadth first: a later find is at least as deep as an earlier one.
        if (states.focused)
            keep(states.editable ? editable : other, current);
        const bool done = editable && stopAtEditable;
        // Closed menus, hidden pages and the like hold no focus.
        if (!done && isOnScreen(states, onlyVisible) && depth < 32) {
            for (AtspiAccessible *child : childrenOf(current))
                pending.emplace_back(child, depth + 1);
        }
        g_object_unref(current);
        if (done)
            break;
    }
    for (auto &[item, depth] : pending)
        g_object_unref(item);
    if (editable && other)
        g_object_unref(other);
    return editable ? editable : other;
}

// The element that has the keys in `window`. Toolkits mark other elements focused too: Qt the
// current tab of a tab bar and the viewport inside an editor, office suites the panels and
// fillers around the document. The text the keys go to is the editable one among them, and
// within it the deepest editable one (a paragraph of a document).
AtspiAccessible *findFocused(AtspiAccessible *window, bool onlyVisible)
{
    AtspiAccessible *found = findFocusedBelow(window, true, onlyVisible);
    if (!found || !statesOf(found).editable)
        return found;
    AtspiAccessible *inner = findFocusedBelow(found, false, onlyVisible);
    if (!inner || !statesOf(inner).editable) {
        if (inner)
            g_object_unref(inner);
        return found;
    }
    g_object_unref(found);
    return inner;
}
} // namespace

QString AtspiAccessibilityReader::axRole(int atspiRole, bool editable, bool multiLine)
{
    // What the user can type into is a field whatever the toolkit calls it: a rich-text field of
    // a web page is a section, a document's text a paragraph, a spreadsheet cell being edited a
    // cell. A terminal takes keys but is no field for an answer; a web document and a combo box
    // keep roles of their own.
    const AtspiRole role = AtspiRole(atspiRole);
    if (editable && role != ATSPI_ROLE_TERMINAL && role != ATSPI_ROLE_DOCUMENT_WEB && role != ATSPI_ROLE_DOCUMENT_FRAME
        && role != ATSPI_ROLE_COMBO_BOX && role != ATSPI_ROLE_ENTRY && role != ATSPI_ROLE_PASSWORD_TEXT
        && role != ATSPI_ROLE_EDITBAR && role != ATSPI_ROLE_TEXT)
        return multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return QStringLiteral("AXTextField");
    case ATSPI_ROLE_TEXT:
        // A one-line editor (Qt's line edit) is TEXT without MULTI_LINE.
        return multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXStaticText");
    case ATSPI_ROLE_COMBO_BOX:
        return editable ? QStringLiteral("AXComboBox") : QStringLiteral("AXPopUpButton");
    case ATSPI_ROLE_EDITBAR:
        return QStringLiteral("AXTextEditor");
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
        return QStringLiteral("AXWebArea");
    case ATSPI_ROLE_TERMINAL:
        return QStringLiteral("AXTerminal");
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_LINK:
        return QStringLiteral("AXLink");
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
        return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
        return QStringLiteral("AXWindow");
    default:
        break;
    }
    // "check box" → "AXCheckBox"
    gchar *name = atspi_role_get_name(AtspiRole(atspiRole));
    QString result = QStringLiteral("AX");
    bool upper = true;
    for (const QChar c : QString::fromUtf8(name ? name : "unknown")) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_')) {
            upper = true;
            continue;
        }
        result += upper ? c.toUpper() : c;
        upper = false;
    }
    g_free(name);
    return result;
}

AtspiAccessibilityReader::AtspiAccessibilityReader()
    : m_queue(QStringLiteral("com.tovrine.brenvoll.accessibility"))
{
}

AtspiAccessibilityReader::~AtspiAccessibilityReader() = default;

QCoro::Task<void> AtspiAccessibilityReader::withFocus(qint64 pid, Work work)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    if (!m_queue.async([this, pid, work, promise] {
            runOnThread(pid, work);
            promise->finish();
        })) {
        promise->finish();
    }
    co_await done;
}

void AtspiAccessibilityReader::runOnThread(qint64 pid, const Work &work)
{
    Focus focus;
    if (!m_ready) {
        // libatspi that finds no accessibility bus at its start stays without one for good, and
        // each later call hands libdbus a null connection, which ends the process. So it starts
        // only once the session offers a bus; until then no application is found.
        if (m_broken || !accessibilityBusOffered(kStartupTimeoutMs)) {
            work(focus);
            return;
        }
        // libatspi talks through the thread's own context, never the GUI thread's.
        GMainContext *context = g_main_context_new();
        g_main_context_push_thread_default(context);
        t_readerContext = context;
        if (atspi_init() > 1) {
            Log::line(lcAccessibilityReader(), QStringLiteral("Brenvoll AccessibilityReader: the accessibility bus went away as it "
                                                              "was reached; other windows are not read until Parlune restarts"));
            m_broken = true;
            work(focus);
            return;
        }
        atspi_set_main_context(context);
        atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
        m_ready = true;
    }
    handleAnnouncements(0);

    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *application = nullptr;
    if (desktop) {
        std::vector<AtspiAccessible *> applications = childrenOf(desktop);
        for (AtspiAccessible *&candidate : applications) {
            GError *error = nullptr;
            const guint candidatePid = atspi_accessible_get_process_id(candidate, &error);
            dropError(&error);
            if (!application && qint64(candidatePid) == pid) {
                application = candidate;
                candidate = nullptr;
            }
        }
        for (AtspiAccessible *candidate : applications) {
            if (candidate)
                g_object_unref(candidate);
        }
        g_object_unref(desktop);
    }
    if (!application) {
        work(focus);
        return;
    }
    focus.found = true;
    // Where libatspi calls its own set-up directly (a library linked to bind its own symbols), the
    // application's connection still starts out on the default context: it is moved here.
    if (AtspiApplication *app = application->parent.app; app && app->bus)
        atspi_dbus_connection_setup_with_g_main(app->bus, t_readerContext);

    const bool onlyVisible = marksOnlyVisible(application);
    std::unique_ptr<AtspiElement> windowElement;
    std::unique_ptr<AtspiElement> focusedElement;
    // A program busy with the paste, or slowed by a loaded machine, can answer for a moment with
    // no active window or no focused element: it is asked again once what it announced since has
    // been handled.
    for (int attempt = 0; attempt < kFocusAttempts && !focusedElement; ++attempt) {
        if (attempt > 0)
            handleAnnouncements(kAnnouncementWaitMs);
        std::vector<AtspiAccessible *> windows = childrenOf(application);
        AtspiAccessible *window = nullptr;
        for (AtspiAccessible *candidate : windows) {
            if (!window && statesOf(candidate).active)
                window = static_cast<AtspiAccessible *>(g_object_ref(candidate));
        }
        // The window system says the program is in front, so its one window is the one.
        if (!window && windows.size() == 1)
            window = static_cast<AtspiAccessible *>(g_object_ref(windows.front()));
        unrefAll(windows);
        if (!window)
            continue;
        if (AtspiAccessible *focused = findFocused(window, onlyVisible))
            focusedElement = std::make_unique<AtspiElement>(focused, onlyVisible);
        windowElement = std::make_unique<AtspiElement>(window, onlyVisible);
    }
    g_object_unref(application);

    focus.focusedWindow = windowElement.get();
    focus.focusedElement = focusedElement.get();
    work(focus);
}
