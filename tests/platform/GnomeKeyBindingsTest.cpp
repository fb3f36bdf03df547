// GNOME's own key bindings read from its settings through a real GSettings backend (the keyfile
// one, in a folder of the test's own) with the schemas this machine has, and what Parlune makes of
// them: the pill's key GNOME leaves free, and the sentence that says which keys GNOME keeps.
// glib uses "signals" as a field name; include it before anything that pulls in Qt's keywords.
#include <gio/gio.h>

#include "platform/DesktopShortcutStatus.h"
#include "platform/linux/GnomeKeyBindings.h"
#include "platform/wayland/GlobalShortcutsPortal.h"
#include "support/EnvironmentGuard.h"
#include "support/QStringPrinter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
const char *const kSchema = "org.gnome.desktop.wm.keybindings";

bool schemaInstalled()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    if (schema)
        g_settings_schema_unref(schema);
    return schema != nullptr;
}

QString pillTrigger()
{
    for (const GlobalShortcutsPortal::Shortcut &shortcut : GlobalShortcutsPortal::defaultShortcuts()) {
        if (shortcut.gesture == KeyGesture::Pill)
            return shortcut.preferredTrigger;
    }
    return {};
}
} // namespace

TEST(GnomeKeyBindings, ThePillAsksForAKeyGnomeLeavesFreeAndTheViewsSayWhichKeysItKeeps)
{
    QTemporaryDir config;
    EnvironmentGuard backend("GSETTINGS_BACKEND", QStringLiteral("keyfile"));
    EnvironmentGuard home("XDG_CONFIG_HOME", config.path());
    if (!schemaInstalled())
        GTEST_SKIP() << kSchema << " is not installed (gsettings-desktop-schemas)";
    GSettings *settings = g_settings_new(kSchema);

    struct Case {
        const char *name;
        QList<QPair<const char *, QStringList>> userSet; // what the user changed in GNOME's settings
        QString pill;   // the key the pill asks the desktop for
        QString kept;   // GNOME's action on Super+Shift+Space; "" free
    };
    const QString backward = QStringLiteral("Switch input source backward");
    const Case cases[] = {
        {"GNOME as it comes", {}, QStringLiteral("LOGO+ALT+space"), backward},
        {"the user freed the key", {{"switch-input-source-backward", {}}}, QStringLiteral("LOGO+SHIFT+space"), QString()},
        {"the next key taken as well", {{"switch-input-source", {QStringLiteral("<Alt><Super>space")}}}, QStringLiteral("LOGO+CTRL+space"),
         backward},
        {"written in other words", {{"switch-input-source-backward", {QStringLiteral("<Super><Shift>SPACE")}}, {"minimize", {QStringLiteral("<Mod4><Alt>space")}}},
         QStringLiteral("LOGO+CTRL+space"), backward},
    };
    DesktopShortcutStatus &status = DesktopShortcutStatus::shared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *key : {"switch-input-source-backward", "switch-input-source", "minimize"})
            g_settings_reset(settings, key);
        for (const auto &[key, accelerators] : c.userSet) {
            QList<QByteArray> utf8;
            std::vector<const gchar *> strings;
            for (const QString &accelerator : accelerators)
                utf8 << accelerator.toUtf8();
            for (const QByteArray &each : utf8)
                strings.push_back(each.constData());
            strings.push_back(nullptr);
            ASSERT_TRUE(g_settings_set_strv(settings, key, strings.data()));
        }
        g_settings_sync();

        status.reset();
        status.setDesktopBindings(GnomeKeyBindings::read());
        EXPECT_EQ(status.desktopAction(QStringLiteral("LOGO+SHIFT+space")), c.kept);
        EXPECT_EQ(pillTrigger(), c.pill);

        const QString sentence = status.keptKeysSentence();
        if (c.kept.isEmpty()) {
            EXPECT_TRUE(sentence.isEmpty()) << sentence.toStdString();
            continue;
        }
        EXPECT_TRUE(sentence.contains(QStringLiteral("Super+Shift+Space (\"%1\"), so it does not reach the pill").arg(c.kept))) << sentence.toStdString();
        // Where the desktop's shortcut service carries the keys, the pill asks it for the free one.
        status.setWaiting();
        EXPECT_TRUE(status.keptKeysSentence().contains(
            QStringLiteral("so Parlune asks it for %1 for the pill instead").arg(DesktopShortcutStatus::triggerName(c.pill))))
            << status.keptKeysSentence().toStdString();
    }
    g_object_unref(settings);
    status.reset();
}
