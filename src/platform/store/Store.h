// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct sqlite3;

namespace store {

class Context;
class LogCopier;
class Model;
struct SaveNotification;
namespace detail { class Connection; }

enum class JournalMode {
    Wal,      // the main store: readers and one writer side by side ("-wal" and "-shm" beside it)
    Delete,   // notebook files, backups and copies: a single self-contained file when closed
};

struct StoreOptions
{
    JournalMode journal = JournalMode::Wal;
    bool vacuumOnOpen = false;   // VACUUM right after opening (a requested defragmentation)
    // quick_check every page before opening. It reads the whole file, so a large store that was
    // closed cleanly may skip it; the header and schema are checked either way.
    bool checkPages = true;
    // Opened for reading only (a folder or file the user cannot write): nothing is created,
    // upgraded or written, and every context's connection reads only. A file that needs an
    // upgrade or does not exist is refused.
    bool readOnly = false;
    // Called once before an existing file's schema is brought up to the model (a table, a
    // column, the metadata or the version missing), on the opening thread, before anything is
    // written: the caller may say that this start takes longer. Not called for a new file, a
    // file already current, one opened for reading only or one that does not read whole.
    // Answers whether the upgrade may run: false refuses the opening and leaves the file as it
    // was (a caller that could not say so lets a later opening upgrade it).
    std::function<bool()> beforeUpgrade = {};
    // The main store's planner statistics are gathered when refreshStatistics() is called
    // rather than while opening, for a caller with more pressing work first (a window to show);
    // the file keeps those of the last gathering meanwhile.
    bool statisticsLater = false;
};

// One SQLite file holding records of one model: a table per entity named as the entity, a
// column per attribute named as the attribute, plus the "_pk" row key, and a "store_metadata"
// table with the model version and the store's identifier. Contexts bound to a store each use
// their own connection to it; a Store may be shared by contexts of several threads.
class Store
{
public:
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Opens or creates the file and brings its schema up to the model (missing tables,
    // columns and indexes are added, in one transaction). Refused with an error naming the file
    // and the reason, before anything is written, when the file is not an SQLite database, is
    // damaged (quick_check, unless options.checkPages is off) or was written by a newer model
    // version.
    static Result<std::shared_ptr<Store>> open(const QString &path, std::shared_ptr<const Model> model,
                                               StoreOptions options = {});

    // Whether the file can be opened without migrating: it does not exist, or it is one of our
    // stores with this model's version and every table and column of the model. Reads only.
    static bool isCompatible(const QString &path, const Model &model);
    // Whether open() will bring the file's schema up to the model: it is a readable, undamaged
    // SQLite file (not empty) of this or an older model version that lacks some of the model.
    // False for a file open() refuses, so callers never announce an upgrade that cannot run.
    // Reads only; reads every page of an incompatible file.
    static bool needsMigration(const QString &path, const Model &model);
    // Whether the file is one of our stores that open() takes: an SQLite file holding the
    // store's metadata, undamaged (every page read), of this or an older model version. The
    // error names the reason. Reads only; a file about to replace a live store is checked so.
    static Result<void> checkOpenable(const QString &path, const Model &model);

    const QString &path() const { return m_path; }
    const Model &model() const { return *m_model; }
    const std::shared_ptr<const Model> &sharedModel() const { return m_model; }
    const QString &identifier() const { return m_identifier; }   // stable across opens
    JournalMode journalMode() const { return m_options.journal; }
    bool readOnly() const { return m_options.readOnly; }
    // Whether the file holds an index of that name now (one dropped or made over another
    // connection included). The main store asks over its kept opening connection, whose schema
    // is already read; any other opens a connection for the question.
    Result<bool> hasIndex(const QString &name) const;

    // Gathers the planner statistics an opening with options.statisticsLater left for later,
    // once; does nothing for any other store or when called again. From one thread at a time.
    void refreshStatistics();

    // Rebuilds the file to reclaim free pages. Waits for other connections' writes.
    Result<void> vacuum();

    // Writes a compacted copy of the saved content to 'destination' (journal mode DELETE). The
    // copy is built beside the destination and renamed over it, so a crash leaves either the
    // old destination or the complete copy.
    Result<void> copyTo(const QString &destination) const;

    // A new connection to the file, for a context.
    Result<std::unique_ptr<detail::Connection>> connect() const;

    // Counts the saves committed through this Store object by any of its contexts. Callers
    // that cache something derived from the saved content compare it to know when to refresh.
    quint64 saveGeneration() const { return m_saveGeneration.load(std::memory_order_acquire); }
    // A random value every save writes into the file with its changes, so it names one version
    // of the saved content across processes, copies and restored backups: something derived
    // from the content that records the stamp it reflects is current while the stamps agree.
    // 0 for a file no save has stamped yet.
    quint64 saveStamp() const { return m_saveStamp.load(std::memory_order_acquire); }
    // For commit observers: the stamp the file held when the save being observed began (a
    // save through another store object or process in between shows as a gap).
    quint64 stampBeforeSave() const { return m_stampBeforeSave.load(std::memory_order_acquire); }
    // Distinguishes this Store object from every other one of the process (caches keyed by a
    // store outlive it, and a later one may reuse its address).
    quint64 instance() const { return m_instance; }

    // Something derived from saved content that follows each save instead of starting over.
    // An observer runs on the saving thread right after a save of any context of any store
    // commits, in commit order (the next save of the store commits only after it returns),
    // with the saving context, whose records hold the values just saved, and the generation
    // the save brings its store to. Observers are quick, and never save. Kept for the process.
    using CommitObserver =
        std::function<void(Context &context, const SaveNotification &saved, quint64 generation)>;
    static void addCommitObserver(CommitObserver observer);
    // Something kept beside a store's file that must let go of it when the store closes: an
    // observer runs in the destructor of every Store object, on the destroying thread, with
    // its instance(). Kept for the process.
    using CloseObserver = std::function<void(quint64 instance)>;
    static void addCloseObserver(CloseObserver observer);

    // For Context: rows written ahead of a save hold the store's write lock until that save.
    // Any other save or write of this process asks them to give way first (they are rolled
    // back and their save writes everything itself), so no writer here waits on them. One
    // owner at a time: false while another holds the lock this way, since a second would
    // wait on the first and take its place here, leaving the first's lock unasked.
    bool setWriteAheadYield(const void *owner, std::function<void()> yield);
    void clearWriteAheadYield(const void *owner);
    void yieldWriteAhead(const void *asker);

    // For Context::save: held from COMMIT until the observers have run.
    std::unique_lock<std::mutex> commitOrder() { return std::unique_lock<std::mutex>(m_commitOrder); }
    // Counts a committed save that replaced the stamp `before` with `stamp` and tells the
    // observers; call with commitOrder() held.
    void noteSaveCommitted(Context &context, const SaveNotification &saved, quint64 before,
                           quint64 stamp);
    // The metadata key of the stamp, for the save that writes it.
    static const char *saveStampKey() { return "savestamp"; }
    // The stamp a store file holds, read through a connection of the caller's own (saves of
    // other processes move it unseen by this one); 0 when it holds none or cannot be read.
    static quint64 readSaveStamp(sqlite3 *connection);

private:
    Store(QString path, std::shared_ptr<const Model> model, StoreOptions options);
    // Copies the write-ahead log into the file on a thread of its own once a save leaves it
    // long: a save waits only for its own pages, never for a copy of earlier ones.
    std::shared_ptr<LogCopier> m_logCopier;

    QString m_path;
    std::shared_ptr<const Model> m_model;
    StoreOptions m_options;
    QString m_identifier;
    std::atomic<quint64> m_saveGeneration{0};
    std::atomic<quint64> m_saveStamp{0};
    std::atomic<quint64> m_stampBeforeSave{0};
    const quint64 m_instance;
    std::mutex m_commitOrder;
    std::mutex m_aheadLock;
    const void *m_aheadOwner = nullptr;
    std::function<void()> m_aheadYield;
    // The main store's opening connection, kept idle while the store lives. Whichever
    // connection closes last copies the log into the file and waits for the disk: with this one
    // open, the connections a start opens and closes leave that to the store's end instead of
    // the first window waiting for it.
    std::unique_ptr<detail::Connection> m_opening;
    mutable std::mutex m_openingLock;   // the opening connection is one thread's at a time
    std::atomic<bool> m_statisticsDue{false};
};

} // namespace store
