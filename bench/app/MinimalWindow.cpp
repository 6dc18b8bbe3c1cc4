// SPDX-License-Identifier: AGPL-3.0-or-later
// The baseline of the start-up benchmark: a bare QApplication that opens the notebook database
// the application would open (when there is one under $XDG_DATA_HOME) as plainly as SQLite
// allows, reading its schema and metadata, then shows an empty QMainWindow and ends as soon as
// the window is shown.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>

namespace {

// Opens the store in WAL mode and reads what every open must: the schema and the metadata
// table. Answers false when a store is there and cannot be read.
bool openStore()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Ambrel.CorvanelleMac/Corvanelles.sqlite");
    if (!QFile::exists(path))
        return true;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const char *reads[] = {"PRAGMA journal_mode=WAL", "SELECT name, sql FROM sqlite_master",
                           "SELECT key, value FROM store_metadata"};
    bool ok = true;
    for (const char *sql : reads) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            ok = false;
            break;
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        ok = ok && rc == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!openStore())
        return 1;
    QMainWindow window;
    window.resize(1200, 800);
    window.show();
    QTimer::singleShot(0, &app, [] {
        std::fputs("shown\n", stdout); // as the application says it once its window shows
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
