// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The library the library benchmarks measure: a main store in a temporary folder filled with
// documents (spread over folders), notebooks on them and notes in the notebooks, each with
// names and identities made from its number. BENCH_LIBRARY_SCALE scales the counts (0.01 for
// a Debug check). Each benchmark adds what only it needs through the hooks.

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QlBook;
class QlBookNote;
class QlTopic;
namespace store {
class Context;
class Store;
} // namespace store

namespace benchlibrary {

double scale();
// `count` scaled, never below `least`.
int scaled(int count, int least);

// The identity of document d (64 characters) and the file it has.
QString documentId(int d);

struct Fill
{
    int documents = 0;
    int folders = 0;   // documents spread over this many folders ("Folder n"), none: the top
    int notebooks = 0; // notebook t belongs to document t % documents (none without documents)
    int notes = 0;     // note n lies in notebook n % notebooks
    std::function<QString(int)> notebookId;                  // unset: "T<t>"
    std::function<void(QlBook *, int)> book;                 // after the defaults
    std::function<void(QlTopic *, int)> notebook;            // after the defaults
    std::function<void(QlBookNote *, int)> note;             // after the defaults
};

class Library
{
public:
    // Makes the application (offscreen) and the store, then fills it.
    Library(const char *applicationName, const Fill &fill);
    ~Library();
    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }
    store::Context *context() const;
    std::shared_ptr<store::Store> store() const { return m_store; }
    const Fill &fill() const { return m_fill; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::shared_ptr<store::Store> m_store;
    Fill m_fill;
};

} // namespace benchlibrary
