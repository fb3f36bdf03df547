#include "platform/wayland/KeyboardHoldThread.h"

#include "platform/KeyboardHold.h"

#include <QByteArray>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

KeyboardHoldThread::~KeyboardHoldThread()
{
    stop();
    closeWindow();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void KeyboardHoldThread::start(std::function<void()> run)
{
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread(std::move(run));
}

void KeyboardHoldThread::stop()
{
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

void KeyboardHoldThread::wake()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void KeyboardHoldThread::takeWakes()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
}

Display *KeyboardHoldThread::createWindow(long eventMask, bool minimized, quint64 *window, QString *whyNot)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        *whyNot = QStringLiteral("no X display");
        return nullptr;
    }
    XSetIOErrorExitHandler(
        display, [](Display *, void *self) { static_cast<KeyboardHoldThread *>(self)->m_stop = true; }, this);
    // Held keys repeat as presses only.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.event_mask = eventMask;
    const Window created = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                         CWBackPixel | CWEventMask, &attributes);
    const QByteArray title = QByteArrayLiteral("Parlune keys");
    XStoreName(display, created, title.constData());
    XChangeProperty(display, created, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(title.constData()), int(title.size()));
    QByteArray instance(KeyboardHold::standInInstance);
    char className[] = "Parlune";
    XClassHint classHint{instance.data(), className};
    XSetClassHint(display, created, &classHint);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    if (minimized) {
        hints.flags |= StateHint;
        hints.initial_state = IconicState;
    }
    XSetWMHints(display, created, &hints);
    // Parlune's own, for whoever tells its windows from other programs'.
    const long pid = long(::getpid());
    XChangeProperty(display, created, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    *window = created;
    return display;
}

void KeyboardHoldThread::keep(Display *display, quint64 window)
{
    m_display = display;
    m_window = window;
}

void KeyboardHoldThread::closeWindow()
{
    if (!m_display)
        return;
    if (m_window)
        XDestroyWindow(m_display, Window(m_window.load()));
    XCloseDisplay(m_display);
    m_display = nullptr;
    m_window = 0;
}

void KeyboardHoldThread::setAtoms(Display *display, quint64 window, const char *property, std::initializer_list<const char *> names)
{
    std::vector<Atom> atoms;
    for (const char *name : names)
        atoms.push_back(XInternAtom(display, name, False));
    XChangeProperty(display, Window(window), XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(atoms.data()), int(atoms.size()));
}

int KeyboardHoldThread::msUntil(std::chrono::steady_clock::time_point at)
{
    return int(std::max<qint64>(0, std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now()).count()));
}
