// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;

// Typed user defaults. A key that was never written reads as 0, NO or nil; registered
// defaults answer for unset keys and are never written to disk.
//
// Storage: one file per suite holding the archive encoding (Archive) of a map, so every value
// keeps its type (a bool stays a bool, maps and lists nest, data and dates survive). The
// standard suite lives at $XDG_CONFIG_HOME/<organisation>/<application>.defaults; a named suite
// ("group.<name>", shared with a helper process) at $XDG_CONFIG_HOME/<name>.defaults.
//
// Writes change memory at once and reach the file on synchronize(), shortly after the change
// when the owning thread runs an event loop, and on destruction. synchronize() takes a lock
// file, re-reads the file, applies only the keys this instance changed, and replaces the file
// atomically, so two processes (or two instances) writing different keys both keep theirs.
// It also picks up keys other writers stored. A file that cannot be read as defaults is
// renamed aside ("<file>.corrupt-<yyyyMMddHHmmss>") with a warning and treated as empty.
//
// All methods are thread-safe.
class UserDefaults
{
public:
    // The process-wide standard suite.
    static UserDefaults *standardUserDefaults();
    // The process-wide instance of a named suite; "group." is dropped from the file name, and
    // characters other than letters, digits, '.', '-' and '_' become '_'.
    static UserDefaults *suite(const QString &name);
    // The file a suite of this name is kept in.
    static QString suitePath(const QString &name);

    // Defaults kept in the given file (tests, explicit files).
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const { return m_path; }

    QVariant objectForKey(const QString &key) const;
    // Numbers and "YES"/"true"/"1" strings read as YES; anything else as NO.
    bool boolForKey(const QString &key) const;
    // Numbers (truncated), bools and numeric strings; anything else 0.
    qlonglong integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    // Strings, and numbers in their decimal text; anything else a null string.
    QString stringForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    // An invalid QVariant removes the key. A value the archive cannot hold (say a QUrl) is
    // refused with a warning and leaves the key as it was.
    void setObjectForKey(const QVariant &value, const QString &key);
    void setBoolForKey(bool value, const QString &key);
    void setIntegerForKey(qlonglong value, const QString &key);
    void setDoubleForKey(double value, const QString &key);
    void setStringForKey(const QString &value, const QString &key);
    void removeObjectForKey(const QString &key);

    // Values that answer for unset keys; later registrations replace earlier ones per key.
    void registerDefaults(const QVariantMap &defaults);

    // Stored values and registered defaults together (stored ones win).
    QVariantMap dictionaryRepresentation() const;

    // Writes pending changes and reloads what other writers stored. False when the file could
    // not be locked or written; the changes then stay pending for the next attempt.
    bool synchronize();

    // One read-modify-write of a key that other processes change too: under the suite's file
    // lock the file is read again, `change` gets the stored value (invalid when there is none)
    // and returns the new one (invalid removes the key), and the file is replaced atomically
    // together with this instance's pending changes. `change` runs with the instance locked
    // and must not call back into it. False when the file could not be locked, read or
    // written; nothing is changed then.
    bool updateObjectForKey(const QString &key,
                            const std::function<QVariant(const QVariant &stored)> &change);

private:
    // Under the file lock: re-reads the file, applies the pending keys and then `change`, and
    // replaces the file.
    bool writeLocked(const std::function<void(QVariantMap &)> &change);
    static UserDefaults *shared(const QString &path);
    // False when the file exists but cannot be read; a damaged file is moved aside and reads
    // as empty.
    bool readFileLocked(QVariantMap *out) const;
    void markDirtyLocked(const QString &key);

    const QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    QVariantMap m_registered;
    QSet<QString> m_dirty;
    bool m_syncScheduled = false;
    std::unique_ptr<QObject> m_context; // target of the deferred synchronize()
};
