// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FootNoteHost.h"

#include "SideNotesSettings.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditViewHost.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <QHash>
#include <QObject>
#include <QUrl>
#include <QWidget>

namespace {

// Finds the host that answers for a widget and supplies the base answers where a column overrides
// nothing. One map, shared by the whole process, ties widgets to borrowed hosts: attach() fills
// it, forView() searches it from a widget up through its parents, and an entry goes when either
// the widget or the host is destroyed. The reader-based answers go from the context view to its
// window and on to that window's reader, and end in false or nullptr when one is missing. For
// addresses, routeOf() decides and open() posts the matching notification.
QHash<const QWidget *, FootNoteHost *> &attachedFootNoteHosts()
{
    static QHash<const QWidget *, FootNoteHost *> map;
    return map;
}

QlWindow *footNoteWindowOf(const QWidget *view)
{
    return view ? CheckNotify::windowOfView(view) : nullptr;
}

} // namespace

FootNoteHost::~FootNoteHost()
{
    // One host may be attached to several views, so the map is searched by value to the end.
    // erase() already returns the next entry, hence the step forward in the other branch alone.
    QHash<const QWidget *, FootNoteHost *> &map = attachedFootNoteHosts();
    for (auto it = map.begin(); it != map.end();) {
        if (it.value() == this)
            it = map.erase(it);
        else
            ++it;
    }
}

bool FootNoteHost::setEditingFootNoteView(FootNoteView *view)
{
    Q_UNUSED(view)
    return false;
}

double FootNoteHost::marginPanelWidth() const
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        if (QlWindow *w = footNoteWindowOf(m_context))
            return app->marginPanelWidth(w);
    return SideNotesSettings::noteLineWidth();
}

BookViewController *FootNoteHost::reader() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *w = footNoteWindowOf(m_context);
    if (!app || !w)
        return nullptr;
    // A controller of another type becomes nullptr here, which the methods below treat like a
    // window without a reader.
    return qobject_cast<BookViewController *>(app->bookViewController(w));
}

QWidget *FootNoteHost::readerView() const
{
    BookViewController *r = reader();
    return r ? r->view() : nullptr;
}

bool FootNoteHost::syncmode() const
{
    BookViewController *r = reader();
    return r && r->syncmode();
}

void FootNoteHost::setFocusNote(QlBookNote *note)
{
    if (BookViewController *r = reader())
        r->setFocusNote(note ? note->noteid() : QString());
}

bool FootNoteHost::openLinkWithPdfPageNo(int pageNo)
{
    BookViewController *r = reader();
    if (!r)
        return false;
    r->openLinkWithPdfPageNo(pageNo);
    return true;
}

bool FootNoteHost::cardHasNoteLine() const
{
    return NoteEditViewHost::forWindow(footNoteWindowOf(m_context))->cardHasNoteLine();
}

bool FootNoteHost::notEditable() const
{
    BookViewController *r = reader();
    return r && ReaderHosts::board(r)->notEditable();
}

QString FootNoteHost::authorShortName(const QString &author) const
{
    Q_UNUSED(author)
    return {};
}

bool FootNoteHost::speaking() const
{
    return NoteEditViewHost::forWindow(footNoteWindowOf(m_context))->speaking();
}

std::shared_ptr<QlModelTool> FootNoteHost::modelTool() const
{
    return QlModelTool::globalInstance();
}

void FootNoteHost::attach(QWidget *view, FootNoteHost *host)
{
    if (!view)
        return;
    QHash<const QWidget *, FootNoteHost *> &map = attachedFootNoteHosts();
    if (!host) {
        map.remove(view);
        return;
    }
    // Connecting at the first insertion keeps a change of host from stacking handlers. The handler
    // uses the pointer as a key and does not dereference it, since the widget part is already gone
    // when destroyed is emitted.
    if (!map.contains(view))
        QObject::connect(view, &QObject::destroyed, view,
                         [view] { attachedFootNoteHosts().remove(view); });
    map.insert(view, host);
    host->setContextView(view);
}

FootNoteHost *FootNoteHost::forView(const QWidget *view)
{
    const QHash<const QWidget *, FootNoteHost *> &map = attachedFootNoteHosts();
    for (const QWidget *w = view; w; w = w->parentWidget())
        if (FootNoteHost *h = map.value(w))
            return h;
    // The stand-in answers for the window of the asking view.
    static FootNoteHost standIn;
    standIn.setContextView(const_cast<QWidget *>(view));
    return &standIn;
}

namespace FootNoteAddress {

Route routeOf(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return Route::Refused;
    // Text without a scheme, such as "page.html", parses as relative and is refused rather than
    // completed to a web address.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return Route::Refused;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? Route::Refused : Route::Web;
    if (scheme == QLatin1String("corvanelle3app") || scheme == QLatin1String("corvanelleapp"))
        return Route::AppLink;
    return Route::Refused;
}

Route open(QObject *sender, const QString &address)
{
    const Route route = routeOf(address);
    const QString url = address.trimmed();
    switch (route) {
    case Route::Web:
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("WebDownload"), sender, {{QStringLiteral("url"), url}});
        break;
    case Route::AppLink: {
        // The older scheme names the same links.
        QString link = url;
        // The prefix with its colon is 14 characters long, so "corvanelleapp:x" becomes
        // "corvanelle3app:x". Case is ignored because this is the raw text, while routeOf()
        // compared a lowercased scheme.
        if (link.startsWith(QLatin1String("corvanelleapp:"), Qt::CaseInsensitive))
            link = QStringLiteral("corvanelle3app:") + link.mid(14);
        // The address comes from a document or a note's text, not from a control of ours:
        // commands that change data ask first, as for links from other programs.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("appCallFromUrl"), sender,
            {{QStringLiteral("url"), link}, {QStringLiteral("external"), true}});
        break;
    }
    case Route::Refused:
        break;
    }
    return route;
}

} // namespace FootNoteAddress
