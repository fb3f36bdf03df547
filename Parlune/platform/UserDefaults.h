#pragma once

#include <QObject>
#include <QVariant>

#include <optional>

class QFileSystemWatcher;

// The user's preferences: typed values under string keys, kept in one JSON file
// ($XDG_CONFIG_HOME/Parlune/defaults.json, 0600) and written atomically on every change.
//
// Values keep their type: QString, bool, qint64, double, QByteArray (data), QVariantList
// (array) and QVariantMap (dictionary), so a reader can tell a number stored among strings.
//
// Two processes share the file (the app and its companion mode): a write re-reads the file under
// a lock and changes only its own key, and a change written by the other process is read back in
// (with a change signal per key that differs), so neither writes back a stale copy of the other's keys.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    explicit UserDefaults(QString path, QObject *parent = nullptr);

    // The process-wide store at the standard path.
    static UserDefaults &standard();
    static QString standardPath();

    QString path() const { return m_path; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    // An invalid QVariant when absent.
    QVariant value(const QString &key) const { return m_values.value(key); }

    // Typed reads: nothing when absent or of another type (no conversion between types).
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> number(const QString &key) const; // integers and doubles
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QVariantList> array(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;
    // true only for a stored boolean true (the platform's bool(forKey:) reads missing as false).
    bool boolValue(const QString &key) const { return boolean(key).value_or(false); }

    // Stores the value (an invalid QVariant removes the key) and writes the file.
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Drops what is in memory and reads the file again.
    void reload();

Q_SIGNALS:
    void changed(const QString &key);

private:
    template<typename T>
    std::optional<T> typed(const QString &key, int metaTypeId) const;
    // Applies one key's change to what the file holds now and writes it, under the file's lock.
    void writeKey(const QString &key, const QVariant &value);
    QVariantMap readFile() const;
    // Takes in what another process wrote; announces each key that differs.
    void adopt(QVariantMap values, const QString &skipKey = {});
    void watch();
    void fileMayHaveChanged();

    QString m_path;
    QVariantMap m_values;
    QFileSystemWatcher *m_watcher = nullptr;
};
