// SPDX-License-Identifier: AGPL-3.0-or-later
// The browser and the study around it: the quick-search row and the research lock, the
// selection sent to research, copied or dragged into the notes, and the menu of a long press
// on a link or picture.
#include "RovaBrowserViewController.h"

#include "RovaWebView.h"

#include <app/AppDelegate.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/LanguageGuesser.h>
#include <widgets/FlatSegmentedControl.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>

namespace {

// Links the browser to the study around it through clipboard, notifications and stored settings.
// The research row and the selection commands post notifications with this browser as sender, so
// listeners can tell which browser spoke. A context menu request enters at contextMenuAt, which
// opens either the link menu or the selection menu; the entries of those menus end in
// chooseLongPressEntry, copy, goWiki or dragDrop. The link menu passes its address on through
// m_urlToHandle, which must be set before the menu opens.
UserDefaults *researchDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : UserDefaults::standardUserDefaults();
}

void postResearch(QObject *sender, const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, sender, info);
}

} // namespace

void RovaBrowserViewController::researchModeChg(int segment)
{
    const int mode = browserrules::researchModeForSegment(segment);
    // A segment without a mode changes nothing and posts nothing.
    if (mode < 0)
        return;
    // The window's mode is set and the setting stored before the notification goes out, so
    // listeners that read either one find the new value.
    BrowserEnvironment &env = environment();
    if (env.setResearchMode)
        env.setResearchMode(window(), mode);
    if (UserDefaults *d = researchDefaults())
        d->setIntegerForKey(mode, QStringLiteral("quillon_researchmode"));
    postResearch(this, QStringLiteral("UpdateResearchOnWeb"), {{QStringLiteral("switchMode"), true}});
}

// The icon and the name on the button stand for the action the next click performs, while the
// message shown at the end tells the state just reached.
void RovaBrowserViewController::lockResearch()
{
    m_lockMode = !m_lockMode;
    if (m_lockAction) {
        m_lockAction->setIcon(QApplication::style()->standardIcon(m_lockMode ? QStyle::SP_DialogNoButton
                                                                             : QStyle::SP_DialogYesButton));
        const QString name = m_lockMode ? tr("Unlock research") : tr("Lock research");
        m_lockAction->setText(name);
        // The toolbar may have no widget for the action, so the accessible name is set only when
        // there is one.
        if (QWidget *w = m_toolbar->widgetForAction(m_lockAction))
            w->setAccessibleName(name);
    }
    postHud(m_lockMode ? tr("Research Locked") : tr("Research Unlocked"), 2.0);
}

void RovaBrowserViewController::viewSettings()
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->openPreferences(QStringLiteral("research"));
}

void RovaBrowserViewController::copy()
{
    if (m_webView)
        m_webView->page()->triggerAction(QWebEnginePage::Copy);
}

void RovaBrowserViewController::goWiki()
{
    if (!m_webView)
        return;
    const QString text = m_webView->page()->selectedText();
    if (text.isEmpty())
        return;
    // Only the first two characters are sent: a guess such as "zh-Hans" would go out as "zh".
    const QString language = LanguageGuesser::guess(text).left(2);
    postResearch(this, QStringLiteral("UpdateResearchOnWeb"),
                 {{QStringLiteral("text"), text}, {QStringLiteral("lan"), language}});
}

// Copies the selection, then asks the page where it lies and posts a drag starting there. The
// script answers later, so the notification comes after this method has returned.
void RovaBrowserViewController::dragDrop()
{
    if (!m_webView)
        return;
    const QString text = m_webView->page()->selectedText();
    if (text.isEmpty())
        return;
    // Puts the plain text on the clipboard at once; the page's own copy action, started next,
    // works asynchronously.
    QApplication::clipboard()->setText(text);
    copy();
    QPointer<RovaBrowserViewController> self = this;
    m_webView->runOwnScript(
        QStringLiteral("(function(){var s=window.getSelection();if(!s||!s.rangeCount)return null;"
                       "var r=s.getRangeAt(0).getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()"),
        [self](const QVariant &v) {
            if (!self || !self->m_webView)
                return;
            const QVariantList l = v.toList();
            // The script returns null when the selection has vanished meanwhile; that gives an
            // empty rectangle and, below, the whole page.
            QRectF rect = l.size() == 4 ? QRectF(l[0].toDouble(), l[1].toDouble(), l[2].toDouble(), l[3].toDouble())
                                        : QRectF();
            const QRectF bounds(self->m_webView->rect());
            // Only the visible part counts: on a page of 800 by 600, a selection at (100, 550)
            // sized 200 by 100 is cut to a height of 50, and the drag starts at (200, 575). A
            // selection scrolled out of view leaves nothing, and the page's middle is used.
            rect = rect.intersected(bounds);
            if (rect.isEmpty())
                rect = bounds;
            const QPointF centre = self->m_webView->mapTo(self->m_webView->window(), rect.center().toPoint());
            postResearch(self, QStringLiteral("CreateDraggingAtPoint"),
                         {{QStringLiteral("point"), centre}, {QStringLiteral("fromWeb"), true}});
        });
}

// A picture takes precedence over the link around it. The menu opens without blocking, so the
// address has to wait in a field until an entry is chosen.
void RovaBrowserViewController::showLongPressMenu(const QPoint &position, const QUrl &link, const QUrl &image)
{
    const QUrl address = !image.isEmpty() ? image : link;
    if (address.isEmpty())
        return;
    m_req.clear();
    m_urlToHandle = address;
    // The old menu may still be delivering a signal, so it is deleted later and not at once.
    if (m_longPressMenu)
        m_longPressMenu->deleteLater();
    m_longPressMenu = new QMenu(m_webView);
    m_longPressMenu->setObjectName(QStringLiteral("longPressMenu"));
    m_longPressMenu->setAccessibleName(tr("Link"));
    QAction *open = m_longPressMenu->addAction(tr("Open"));
    QAction *copyLink = m_longPressMenu->addAction(tr("Copy"));
    connect(open, &QAction::triggered, this, [this] { chooseLongPressEntry(0); });
    connect(copyLink, &QAction::triggered, this, [this] { chooseLongPressEntry(1); });
    // Only m_req is cleared here; m_urlToHandle stays, so an entry that is triggered after the
    // menu has hidden still finds its address.
    connect(m_longPressMenu, &QMenu::aboutToHide, this, [this] { m_req.clear(); });
    m_longPressMenu->popup(m_webView->mapToGlobal(position));
}

void RovaBrowserViewController::contextMenuAt(const QPoint &position)
{
    const QWebEngineContextMenuRequest *r = m_webView ? m_webView->lastContextMenuRequest() : nullptr;
    const bool image = r && r->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage;
    const QUrl link = r ? r->linkUrl() : QUrl();
    // A link or picture under the pointer has its own menu; a selection elsewhere has the
    // selection's.
    if (r && (image || !link.isEmpty())) {
        showLongPressMenu(position, link, image ? r->mediaUrl() : QUrl());
        return;
    }
    if (m_webView && !m_webView->page()->selectedText().isEmpty())
        showSelectionMenu();
}

// Checks the selection itself, so it can be called directly and does nothing when no text is
// selected.
void RovaBrowserViewController::showSelectionMenu()
{
    if (!m_webView || m_webView->page()->selectedText().isEmpty())
        return;
    m_selectionTimer->stop();
    if (m_selectionMenu)
        m_selectionMenu->deleteLater();
    m_selectionMenu = new QMenu(m_webView);
    m_selectionMenu->setObjectName(QStringLiteral("browserSelectionMenu"));
    m_selectionMenu->setAccessibleName(tr("Selection menu"));
    connect(m_selectionMenu->addAction(tr("Copy")), &QAction::triggered, this, [this] { copy(); });
    connect(m_selectionMenu->addAction(tr("Research")), &QAction::triggered, this, [this] { goWiki(); });
    // The text goes to the notes as an excerpt is dragged there: it is picked up where it lies.
    connect(m_selectionMenu->addAction(tr("Excerpt")), &QAction::triggered, this, [this] { dragDrop(); });
    // At the pointer when it is over the page (where the selection just ended), else at the
    // page's middle.
    QPoint at = m_webView->mapFromGlobal(QCursor::pos());
    if (!m_webView->rect().contains(at))
        at = m_webView->rect().center();
    // The small offset keeps the menu's corner off the pointer: with the pointer at (300, 200) in
    // the page, it opens at (304, 208).
    m_selectionMenu->popup(m_webView->mapToGlobal(at + QPoint(4, 8)));
}

void RovaBrowserViewController::chooseLongPressEntry(int index)
{
    if (index == 0 && !m_urlToHandle.isEmpty()) {
        // Copied and cleared before loading, so the field no longer holds the address while
        // loadURL runs.
        const QUrl target = m_urlToHandle;
        m_urlToHandle.clear();
        loadURL(target);
    } else if (index == 1) {
        // An address in m_req has priority over the one the menu was opened for.
        const QUrl address = !m_req.isEmpty() ? m_req : m_urlToHandle;
        const QByteArray encoded = address.toString(QUrl::FullyEncoded).toUtf8();
        // Decoded for reading: "%20" becomes a space, whereas a lone "%FF" is not valid UTF-8,
        // yields the replacement character and is turned away below.
        const QString decoded = QUrl::fromPercentEncoding(encoded);
        // Escapes that do not decode to text put nothing on the clipboard.
        if (!decoded.contains(QChar::ReplacementCharacter) && !encoded.isEmpty()) {
            auto *data = new QMimeData;
            data->setText(decoded);
            // The clipboard takes ownership of the data object, so it is not deleted here.
            QApplication::clipboard()->setMimeData(data);
        }
    }
    m_req.clear();
}
