// glib uses "signals" as a field name; include it before anything that pulls in Qt's keywords.
#include <gio/gio.h>

#include "platform/linux/GnomeKeyBindings.h"

namespace GnomeKeyBindings {

// Window manager, shell, mutter and media key schemas are kept apart because each component
// registers its own; read() walks them in this order, so the result lists them in it too.
QStringList schemas()
{
    return {QStringLiteral("org.gnome.desktop.wm.keybindings"), QStringLiteral("org.gnome.shell.keybindings"),
            QStringLiteral("org.gnome.mutter.keybindings"), QStringLiteral("org.gnome.mutter.wayland.keybindings"),
            QStringLiteral("org.gnome.settings-daemon.plugins.media-keys")};
}

// The variable is a colon-separated list, so "ubuntu:GNOME" splits into two entries and the second
// matches. Whole entries are compared: "GNOME-Classic" alone does not count.
bool isGnome(const QString &desktop)
{
    return desktop.split(u':').contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

namespace {
// Borrows `value` and copies the strings out. A key of any other type, such as a boolean or a
// number, gives an empty list, which read() skips.
QStringList acceleratorsOf(GVariant *value)
{
    QStringList accelerators;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        // Only the array is allocated here; the strings still belong to the variant, hence g_free
        // and not g_strfreev.
        const gchar **strings = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i)
            accelerators << QString::fromUtf8(strings[i]);
        g_free(strings);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        // Older media keys hold one accelerator as a string.
        accelerators << QString::fromUtf8(g_variant_get_string(value, nullptr));
    }
    // A null QString compares equal to an empty one, so this drops the empty entries: ['',
    // 'disabled', '<Super>l'] ends as just '<Super>l'.
    accelerators.removeAll(QString());
    accelerators.removeAll(QStringLiteral("disabled"));
    return accelerators;
}
} // namespace

QList<DesktopShortcutStatus::DesktopBinding> read(const QStringList &schemaIds)
{
    QList<DesktopShortcutStatus::DesktopBinding> bindings;
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return bindings;
    for (const QString &id : schemaIds) {
        // Looked up first because creating GSettings for a schema that is not installed aborts the
        // program. TRUE searches the parent sources as well.
        GSettingsSchema *schema = g_settings_schema_source_lookup(source, id.toUtf8().constData(), TRUE);
        if (!schema)
            continue;
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar **keys = g_settings_schema_list_keys(schema);
        for (gchar **key = keys; key && *key; ++key) {
            GVariant *value = g_settings_get_value(settings, *key);
            const QStringList accelerators = acceleratorsOf(value);
            g_variant_unref(value);
            if (accelerators.isEmpty())
                continue;
            GSettingsSchemaKey *schemaKey = g_settings_schema_get_key(schema, *key);
            // The summary belongs to the schema key, so it is copied into `action` before the key
            // is released.
            const gchar *summary = g_settings_schema_key_get_summary(schemaKey);
            const QString action = summary && *summary ? QString::fromUtf8(summary) : QString::fromUtf8(*key);
            g_settings_schema_key_unref(schemaKey);
            for (const QString &accelerator : accelerators)
                bindings << DesktopShortcutStatus::DesktopBinding{accelerator, action};
        }
        g_strfreev(keys);
        g_object_unref(settings);
        g_settings_schema_unref(schema);
    }
    return bindings;
}

} // namespace GnomeKeyBindings
