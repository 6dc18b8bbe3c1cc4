// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the engine calls back into while it works on a reader's views.
//
// Tile workers, loader copies and borrowed pages call the engine off the main thread, and the
// engine cannot stop a call already running when its callbacks are cleared. So the callback
// table's context is not the reader but the token of a small host in a process-wide registry:
// each callback looks the token up and holds the host while it runs; a token whose host is
// gone answers NO, 0 or null. The page-map callbacks answer from one immutable snapshot that
// the main thread replaces as a whole after each change. Repaint and page changes run at once
// on the main thread and are queued to it from elsewhere, reaching the reader only while it
// lives. Off the main thread a password is only read from the password map.

#include "reader/BookPageGeometry.h"

#include <engine/fitz/PdfApi.h>

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

// An engine view lent by another PDF, held (PDF_LockRefView) while a snapshot names it.
class LentView
{
public:
    explicit LentView(long view);
    ~LentView();
    LentView(const LentView &) = delete;
    LentView &operator=(const LentView &) = delete;
    long view() const { return m_view; }

private:
    long m_view = 0;
};

// The reader's page state as the engine sees it; never changed once published.
struct ReaderSnapshot
{
    bool pdfOpen = false;
    int pageCount = 0;
    // The engine rotation of a page 1 ... pageCount, asked of the engine when the crop needs
    // it (so that a snapshot does not read every page's box); unset: 0.
    std::function<int(int pageNo)> rotation;
    QRectF crop{0, 0, 1, 1};
    QVector<PageMapEntry> pageMap;
    QVector<BlankEntry> blanks;
    QHash<QString, std::shared_ptr<LentView>> lenders; // document identity -> its view
    QVariantList linkPdfArray;                           // filled by finish()

    // Builds the lent-views list the engine asks for (distinct identities in page-map order).
    void finish();

    // The answers, as pure functions of the snapshot.
    bool mediaRect(int pageNo, double *x, double *y, double *w, double *h) const;
    bool cropRect(int pageNo, double *x, double *y, double *w, double *h) const;
    long linkPdf(int pageNo, int *linkPageNo) const;
    int pageNoOfLinkPdf(long view, int linkPageNo, int nearPageNo) const;
    const QVariantList *linkPdfList() const;
};

// What the host tells its reader on the main thread.
class ReaderCallbackClient
{
public:
    virtual ~ReaderCallbackClient() = default;
    virtual void engineRepaint() = 0;
    virtual void enginePageNoChanged(int pageNo) = 0;
};

class ReaderCallbackHost : public std::enable_shared_from_this<ReaderCallbackHost>
{
public:
    // How the last password request of an open went.
    enum class PasswordAsk { None, NoneKnown, TriedTyped, TriedStored };

    // Registered at once; stays registered while anyone holds it.
    static std::shared_ptr<ReaderCallbackHost> create(QObject *clientObject,
                                                      ReaderCallbackClient *client);
    // The living host of a token, or null.
    static std::shared_ptr<ReaderCallbackHost> lookup(quintptr token);
    ~ReaderCallbackHost();

    quintptr token() const { return m_token; }
    // The engine's table, the token as its context.
    PDFViewNotifyCallback table() const;
    // The table of a lending document's view: drawing and saved passwords only.
    PDFViewNotifyCallback lenderTable() const;

    // Main thread: replaces the snapshot. Replaced snapshots stay alive with the host, since an
    // engine call that started before may still use a view or list they lent.
    void publish(std::shared_ptr<const ReaderSnapshot> snapshot);
    std::shared_ptr<const ReaderSnapshot> snapshot() const;

    // Main thread: the password typed for the next open, and how the last request went.
    void setTypedPassword(const QString &password) { m_typed = password; }
    QString typedPassword() const { return m_typed; }
    PasswordAsk passwordAsk() const { return m_ask; }
    void resetPasswordAsk() { m_ask = PasswordAsk::None; }
    // The answer to the engine's password request for a file (UTF-8, qz_malloc'ed, or null).
    char *answerPassword(const QString &path);

    // Main thread: the reader leaves; later callbacks reach nobody.
    void detachClient();

    // Runs on the main thread at once, or queued there from another thread; skipped when the
    // host or its client is gone by then.
    void toClient(const std::function<void(ReaderCallbackClient *)> &fn);

private:
    ReaderCallbackHost(QObject *clientObject, ReaderCallbackClient *client);

    quintptr m_token = 0;
    QPointer<QObject> m_clientObject; // main thread only
    ReaderCallbackClient *m_client = nullptr;
    mutable QMutex m_mutex;
    std::shared_ptr<const ReaderSnapshot> m_snapshot;
    std::vector<std::shared_ptr<const ReaderSnapshot>> m_retired;
    QString m_typed;
    PasswordAsk m_ask = PasswordAsk::None;
};
