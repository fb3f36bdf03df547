// The home tab's key panel: this desktop's keys for each action, read from the stored activation
// key and bindings, and the rows and keys a selection lights up.
#include "dashboard/views/HomeKeysModel.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/UserDefaults.h"
#include "support/QStringPrinter.h"
#include "voice/keys/ActivationKeyStore.h"
#include "voice/keys/BindingStore.h"

#include <gtest/gtest.h>

namespace {

QVariantMap row(const HomeKeysModel &model, const QString &action)
{
    for (const QVariant &entry : model.rows()) {
        if (entry.toMap().value(QStringLiteral("action")) == action)
            return entry.toMap();
    }
    return {};
}

class HomeKeys : public testing::Test
{
protected:
    ~HomeKeys() override
    {
        UserDefaults::standard().remove(ActivationKeyStore::defaultsKey);
        UserDefaults::standard().remove(BindingStore::chordKey(ParluneAction::AiResponse));
    }
};

TEST_F(HomeKeys, RowsShowTheDesktopsKeysInTheActionsOrder)
{
    qunsetenv("PARLUNE_FN_KEYSYM");
    HomeKeysModel model;
    QStringList actions;
    for (const QVariant &entry : model.rows())
        actions.append(entry.toMap().value(QStringLiteral("action")).toString());
    EXPECT_EQ(actions, (QStringList{QStringLiteral("chat"), QStringLiteral("dictate"), QStringLiteral("openDashboard"),
                                    QStringLiteral("aiResponse")}));
    const struct {
        const char *action;
        const char *trigger;
        const char *badge;
        const char *extra;
    } expected[] = {{"chat", "PRESS", "Menu", "Super+Shift+Space"},
                    {"dictate", "HOLD", "Menu", "Ctrl+Alt"},
                    {"openDashboard", "PRESS", "Right Alt", ""},
                    {"aiResponse", "PRESS", "Left Ctrl", ""}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.action);
        const QVariantMap r = row(model, QLatin1String(e.action));
        EXPECT_EQ(r.value(QStringLiteral("trigger")).toString(), QLatin1String(e.trigger));
        EXPECT_EQ(r.value(QStringLiteral("badge")).toString(), QLatin1String(e.badge));
        EXPECT_EQ(r.value(QStringLiteral("extraBadge")).toString(), QLatin1String(e.extra));
    }
}

TEST_F(HomeKeys, TheChosenActivationKeyAndBindingsAreWhatTheRowsShow)
{
    ActivationKeyStore::setCurrent(ActivationKey::RightCommand);
    UserDefaults::standard().setValue(BindingStore::chordKey(ParluneAction::AiResponse),
                                      QVariantList{QStringLiteral("leftControl"), QStringLiteral("leftCommand")});
    HomeKeysModel model;
    EXPECT_EQ(row(model, QStringLiteral("chat")).value(QStringLiteral("badge")).toString(), QStringLiteral("Right Super"));
    EXPECT_EQ(row(model, QStringLiteral("dictate")).value(QStringLiteral("badge")).toString(), QStringLiteral("Right Super"));
    EXPECT_EQ(model.highlightedIds(), QStringList{QStringLiteral("rcmd")});
    EXPECT_EQ(row(model, QStringLiteral("aiResponse")).value(QStringLiteral("badge")).toString(), QStringLiteral("Left Ctrl+Left Super"));
    model.select(QStringLiteral("aiResponse"));
    EXPECT_EQ(model.highlightedIds(), (QStringList{QStringLiteral("lctrl"), QStringLiteral("lcmd")}));
}

// Where the desktop's shortcut service bound the AI command (GNOME binds Pause), only that key
// reaches Parlune over the desktop's own programs: it leads the row, Parlune's own key follows.
TEST_F(HomeKeys, AKeyTheDesktopBoundLeadsItsRow)
{
    qunsetenv("PARLUNE_FN_KEYSYM");
    DesktopShortcutStatus::shared().setBound({{KeyGesture::Dictation, QStringLiteral("Menu"), QStringLiteral("Press Menu")},
                                              {KeyGesture::AICommand, QStringLiteral("Pause"), QStringLiteral("Press Pause")}});
    HomeKeysModel model;
    DesktopShortcutStatus::shared().reset();
    const QVariantMap ai = row(model, QStringLiteral("aiResponse"));
    EXPECT_EQ(ai.value(QStringLiteral("badge")).toString(), QStringLiteral("Pause"));
    EXPECT_EQ(ai.value(QStringLiteral("extraBadge")).toString(), QStringLiteral("Left Ctrl"));
    // The same key as Parlune's own is named once.
    const QVariantMap dictate = row(model, QStringLiteral("dictate"));
    EXPECT_EQ(dictate.value(QStringLiteral("badge")).toString(), QStringLiteral("Menu"));
    EXPECT_EQ(dictate.value(QStringLiteral("extraBadge")).toString(), QStringLiteral("Ctrl+Alt"));
}

TEST_F(HomeKeys, ChatAndDictationLightUpTogether)
{
    HomeKeysModel model;
    int changes = 0;
    QObject::connect(&model, &HomeKeysModel::selectedChanged, [&] { ++changes; });
    const struct {
        const char *select;
        const char *group;
        const char *key;
    } steps[] = {{"chat", "chat", "fn"}, {"dictate", "chat", "fn"}, {"openDashboard", "openDashboard", "ropt"},
                 {"aiResponse", "aiResponse", "lctrl"}, {"nonsense", "aiResponse", "lctrl"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.select);
        model.select(QLatin1String(step.select));
        EXPECT_EQ(model.selectedGroup(), QLatin1String(step.group));
        EXPECT_EQ(model.highlightedIds(), QStringList{QLatin1String(step.key)});
    }
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(row(model, QStringLiteral("dictate")).value(QStringLiteral("group")), QStringLiteral("chat"));
}

} // namespace

// On a Wayland session Parlune's own keys reach it only through Xwayland: each row that offers one
// says it does nothing over native windows, and names the desktop's key that does work there.
TEST(HomeKeysNativeWindows, ARowSaysWhereItsOwnKeysDoNothing)
{
    using Kind = DesktopSession::Kind;
    struct Case {
        QStringList own;
        QString bound;
        Kind session;
        QString note;
    };
    const QString where = QStringLiteral("only while Parlune's or an X program's window is in front.");
    const QList<Case> cases{
        {{QStringLiteral("Left Ctrl")}, QString(), Kind::Wayland,
         QStringLiteral("Over native Wayland windows Left Ctrl does nothing: it works ") + where},
        {{QStringLiteral("Menu"), QStringLiteral("Super+Shift+Space")}, QString(), Kind::Wayland,
         QStringLiteral("Over native Wayland windows Menu and Super+Shift+Space do nothing: they work ") + where},
        {{QStringLiteral("Left Ctrl")}, QStringLiteral("Pause"), Kind::Wayland,
         QStringLiteral("Pause works over every window; Left Ctrl works ") + where},
        // Only the desktop's key: nothing of Parlune's own to warn about.
        {{}, QStringLiteral("Pause"), Kind::Wayland, QString()},
        // The X server hears every key.
        {{QStringLiteral("Left Ctrl")}, QString(), Kind::X11, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HomeKeysModel::nativeWindowsNote(c.own, c.bound, c.session), c.note) << c.own.join(u'+').toStdString();
}

// On this X11 test desktop no row carries the note.
TEST_F(HomeKeys, OnX11NoRowSaysItsKeysDoNothing)
{
    const HomeKeysModel model;
    for (const QVariant &entry : model.rows())
        EXPECT_EQ(entry.toMap().value(QStringLiteral("nativeNote")).toString(), QString()) << entry.toMap().value(QStringLiteral("action")).toString().toStdString();
}
