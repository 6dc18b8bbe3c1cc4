// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UserDefaults.h"

#include "Archive.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QLockFile>
#include <QMutexLocker>
#include <QObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

// Keeps key-value settings in memory and mirrors them to one archive file per suite, which several
// instances or processes may write. Getters look in the stored values, then in the registered
// defaults, and convert by the type found. Setters change memory, note the key as dirty and
// schedule a write shortly after; synchronize() writes at once, or rereads the file when nothing
// is dirty. Writes go through writeLocked(), which merges the dirty keys into the file's present
// content under a lock file. Methods ending in Locked expect the caller to hold m_mutex.
constexpr int kLockTimeoutMs = 10000;
constexpr int kDeferredSyncMs = 200; // coalesces bursts of writes into one file update

QString configRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Keeps only characters that are safe in a file name, so a suite name cannot leave the folder.
QString safeFileName(QString name)
{
    for (QChar &c : name) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_'))
            c = u'_';
    }
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("defaults") : name;
}

// QLockFile's own wait sleeps 100 ms and more between tries; writers of one suite hold the lock
// for a few milliseconds, so trying again often keeps a busy suite's writers from idling.
bool lockWithin(QLockFile &lock, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
    return true;
}

// Taken before an instance's m_mutex, both here and in synchronizeShared(). Code that holds an
// m_mutex must not call shared(), or the two orders could deadlock.
QMutex g_sharedMutex;
QHash<QString, UserDefaults *> g_shared; // process-wide instances, by file

// Writes what the shared instances still hold when the application object goes away.
void synchronizeShared()
{
    QMutexLocker lock(&g_sharedMutex);
    for (UserDefaults *d : std::as_const(g_shared))
        d->synchronize();
}

} // namespace

UserDefaults *UserDefaults::shared(const QString &path)
{
    QMutexLocker lock(&g_sharedMutex);
    UserDefaults *&d = g_shared[path];
    if (!d) {
        QCoreApplication *app = QCoreApplication::instance();
        // The lookup above has already inserted a null entry for this path, so a size of 1 means
        // the first instance is being made. That keeps the exit routine from being added once per
        // suite.
        if (g_shared.size() == 1 && app)
            qAddPostRoutine(synchronizeShared);
        // The constructor reads the file while g_sharedMutex is held, so a second caller for this
        // path gets a filled instance. Moving the context afterwards is allowed because an object
        // may be moved only from the thread it lives in, here the constructing one.
        d = new UserDefaults(path); // lives as long as the process
        // Deferred writes of the shared instances run on the main thread, whichever thread
        // happened to touch them first.
        if (app)
            d->m_context->moveToThread(app->thread());
    }
    return d;
}

UserDefaults *UserDefaults::standardUserDefaults()
{
    // Worked out once, so the organization and application names must be set before the first
    // call. With "Org" and "App" the file is Org/App.defaults under the config root; without an
    // organization it is App/App.defaults.
    static const QString path = [] {
        QString org = QCoreApplication::organizationName();
        QString app = QCoreApplication::applicationName();
        const QString dir = configRoot() + u'/' + safeFileName(org.isEmpty() ? app : org);
        return dir + u'/' + safeFileName(app) + QStringLiteral(".defaults");
    }();
    return shared(path);
}

QString UserDefaults::suitePath(const QString &name)
{
    QString file = name;
    // "group.notes" and "notes" therefore name the same file, notes.defaults.
    if (file.startsWith(QStringLiteral("group.")))
        file = file.mid(6);
    return configRoot() + u'/' + safeFileName(file) + QStringLiteral(".defaults");
}

UserDefaults *UserDefaults::suite(const QString &name)
{
    return shared(suitePath(name));
}

// The path is made absolute so that a later change of the working directory does not lead to
// another file.
UserDefaults::UserDefaults(const QString &filePath)
    : m_path(QFileInfo(filePath).absoluteFilePath())
    , m_context(std::make_unique<QObject>())
{
    QMutexLocker lock(&m_mutex);
    readFileLocked(&m_values);
}

UserDefaults::~UserDefaults()
{
    synchronize();
}

// A missing file counts as an empty map and a success. False means the content is unknown, and
// callers must then not write over it.
bool UserDefaults::readFileLocked(QVariantMap *out) const
{
    out->clear();
    if (!QFile::exists(m_path))
        return true;
    Result<QVariant> r = Archive::readFile(m_path);
    if (r && r->metaType().id() == QMetaType::QVariantMap) {
        *out = r->toMap();
        return true;
    }
    // A file that cannot be read may still be intact, so it stays where it is; the move aside
    // below is for content that was read but makes no sense.
    if (!r && r.error().code == Archive::FileError) {
        qCWarning(lcFoundation) << "defaults: cannot read" << m_path << r.error().message;
        return false;
    }
    // Keep the damaged file for inspection and start from the defaults.
    const QString aside =
        m_path + QStringLiteral(".corrupt-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    const bool moved = QFile::rename(m_path, aside);
    qCWarning(lcFoundation) << "defaults: file" << m_path << "is damaged ("
                            << (r ? QStringLiteral("not a map") : r.error().message) << ");"
                            << (moved ? QStringLiteral("moved aside to %1").arg(aside)
                                      : QStringLiteral("could not move it aside"));
    return true;
}

void UserDefaults::markDirtyLocked(const QString &key)
{
    m_dirty.insert(key);
    // One pending timer serves every key marked until it fires. synchronize() clears the flag, so
    // the next change schedules a new one.
    if (m_syncScheduled || !m_context || !QCoreApplication::instance())
        return;
    m_syncScheduled = true;
    // The context lives in the constructing thread; without an event loop there the
    // destructor or an explicit synchronize() writes instead.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] { QTimer::singleShot(kDeferredSyncMs, m_context.get(), [this] { synchronize(); }); },
        Qt::QueuedConnection);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_values.constFind(key);
    if (it != m_values.cend())
        return *it;
    return m_registered.value(key);
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        // Text counts as a whole number: "5" is true, while "0.5" does not parse and is false,
        // unlike a stored double of 0.5.
        return s.compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0 ||
               s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || s.toLongLong() != 0;
    }
    default:
        return false;
    }
}

qlonglong UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Out of range or NaN would be undefined behaviour in a plain cast.
        if (!(d > -9.2e18 && d < 9.2e18))
            return 0;
        return qlonglong(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        // Whole numbers are tried first because a double would round large ones, such as
        // 9007199254740993. Text like "-2.7" then goes through the double and is cut towards zero,
        // to -2.
        const qlonglong i = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return i;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok && d > -9.2e18 && d < 9.2e18 ? qlonglong(d) : 0;
    }
    default:
        return 0;
    }
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString().trimmed().toDouble();
    default:
        return 0.0;
    }
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        // The shortest text that reads back as the same double: 0.1 gives "0.1", not a long tail
        // of digits.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return QString();
    }
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

void UserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    // Handed on before m_mutex is taken: removeObjectForKey() locks it itself, and the mutex is
    // not recursive.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    // Store the decoded form, so a value reads back with the same types now and after a restart.
    Result<QByteArray> bytes = Archive::tryEncode(value);
    if (!bytes) {
        qCWarning(lcFoundation) << "defaults: refusing to store" << key << ":"
                                << bytes.error().message;
        return;
    }
    Result<QVariant> stored = Archive::decode(*bytes);
    Q_ASSERT(stored.ok());
    if (!stored)
        return;
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, *stored);
    markDirtyLocked(key);
}

void UserDefaults::setBoolForKey(bool value, const QString &key)
{
    setObjectForKey(value, key);
}
void UserDefaults::setIntegerForKey(qlonglong value, const QString &key)
{
    setObjectForKey(value, key);
}
void UserDefaults::setDoubleForKey(double value, const QString &key)
{
    setObjectForKey(value, key);
}
void UserDefaults::setStringForKey(const QString &value, const QString &key)
{
    // A null string removes the key; an empty but non-null one is stored.
    setObjectForKey(value.isNull() ? QVariant() : QVariant(value), key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_values.remove(key);
    // A dirty key without a value is what tells writeLocked() to delete it from the file. Getters
    // fall back to the registered default from here on.
    markDirtyLocked(key);
}

// Registered values are not marked dirty and never reach the file. Registering a key again
// replaces its earlier default.
void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    QVariantMap all = m_registered;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

// After a failed write the keys stay dirty, so the next change or call tries them again.
bool UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    m_syncScheduled = false;
    if (m_dirty.isEmpty()) {
        // Nothing of ours to write: take in what other writers stored.
        QVariantMap disk;
        if (!readFileLocked(&disk))
            return false;
        m_values = std::move(disk);
        return true;
    }
    return writeLocked({});
}

// The change sees the file's value, not this instance's older copy: if memory holds 3 and another
// process stored 4, adding one gives 5. An unsaved change of this key made here comes first, and
// registered defaults are not consulted. The callback runs with m_mutex and the file lock held, so
// it must not call back into this instance.
bool UserDefaults::updateObjectForKey(const QString &key,
                                      const std::function<QVariant(const QVariant &)> &change)
{
    QMutexLocker lock(&m_mutex);
    return writeLocked([&](QVariantMap &stored) {
        const QVariant value = change(stored.value(key));
        if (value.isValid())
            stored.insert(key, value);
        else
            stored.remove(key);
    });
}

bool UserDefaults::writeLocked(const std::function<void(QVariantMap &)> &change)
{
    // The lock file lies in the same folder, so the folder has to exist before the lock is tried.
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        qCWarning(lcFoundation) << "defaults: cannot create the folder of" << m_path;
        return false;
    }
    QLockFile fileLock(m_path + QStringLiteral(".lock"));
    if (!lockWithin(fileLock, kLockTimeoutMs)) {
        qCWarning(lcFoundation) << "defaults: cannot lock" << m_path << "error" << fileLock.error();
        return false;
    }
    // Read-modify-write under the lock: only the keys this instance changed are applied.
    QVariantMap merged;
    if (!readFileLocked(&merged))
        return false; // writing now would drop the keys we could not read
    // With a=1, b=2, c=3 in the file, and here a set to 5 and c removed, the result is a=5, b=2.
    // Keys that are not dirty keep the file's value, even where m_values holds an older one.
    for (const QString &key : std::as_const(m_dirty)) {
        auto it = m_values.constFind(key);
        if (it == m_values.cend())
            merged.remove(key);
        else
            merged.insert(key, *it);
    }
    if (change)
        change(merged);
    // Writes to a temporary file that replaces the real one on commit, so a reader without the
    // lock sees the old content or the new, not half of it.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcFoundation) << "defaults: cannot write" << m_path << file.errorString();
        return false;
    }
    const QByteArray bytes = Archive::encode(merged);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcFoundation) << "defaults: cannot write" << m_path << file.errorString();
        return false;
    }
    // Reached only after the commit, so a failure leaves memory and the dirty keys as they were.
    // Taking the merged map also brings in what other writers stored.
    m_values = std::move(merged);
    m_dirty.clear();
    return true;
}
