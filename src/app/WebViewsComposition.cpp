// SPDX-License-Identifier: AGPL-3.0-or-later
// The makers that need the web engine, installed as the web views' module loads (the first time
// a page, the browser or an EPUB chapter is asked for), never at a start.
#include "Composition.h"

#include "AppDelegate.h"

#include <board/DocumentPaneParts.h>
#include <board/QlUIZizidozevuController.h>
#include <media/OnlineVideoPlayerView.h>
#include <platform/web/NoteWebView.h>
#include <sharing/HomeWebView.h>
#include <platform/web/WebBase.h>
#include <studytools/BrowserResearch.h>
#include <studytools/TextLinks.h>
#include <web/EpubCoverViews.h>
#include <web/EpubNoteLinks.h>
#include <web/EpubSearch.h>
#include <web/HotWordViewController.h>
#include <web/HtmlRenderOperation.h>
#include <web/LinkPopupView.h>
#include <web/ReaderEpubViews.h>
#include <web/RovaBrowsing.h>

namespace {

// The book search of EPUB documents, for the document pane.
void installEpubSearch()
{
    DocumentPaneMakers::installed().epubSearch =
        [](const QString &query, const QString &folder, const QString &md5,
           DocumentPaneMakers::SearchProgress progress, DocumentPaneMakers::SearchFinish finish,
           QWidget *container) -> std::shared_ptr<EpubSearchRun> {
        std::unique_ptr<EpubSearch> search =
            EpubSearch::create(folder, md5, query, std::move(progress), std::move(finish), container);
        return std::shared_ptr<EpubSearchRun>(std::move(search));
    };
}

} // namespace

void composeWebViews()
{
    // Our pages' scheme is known to the engine before its first object exists.
    WebBase::registerScheme();
    media::installOnlinePlayers();
    // The library's home page.
    installHomeWebView();
    media::OnlineVideoPlayerView::setStrokeSource(
        [](media::OnlineVideoPlayerView *player) { return boardVideoStrokes(player); });
    // Comments by other members of a shared notebook are signed with the names the active
    // window's board knows.
    EpubNoteLinks::setMemberNameLookup([](const QString &authorId) {
        AppDelegate *app = AppDelegate::sharedInstance();
        auto *board = app ? dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(app->window())) : nullptr;
        const QVariantMap member = board ? board->userGroupMap().value(authorId).toMap() : QVariantMap();
        const QString name = member.value(QStringLiteral("name")).toString();
        return name.isEmpty() ? member.value(QStringLiteral("shortName")).toString() : name;
    });
    // The in-app browser and page printing, with the board's research around them.
    installWebBrowsing();
    installBrowserResearch();
    // Cards' web comments, add-on pages and the side notes' footnote popups show note pages.
    NoteWebView::installAsNotePages();
    // Outline rows draw rich comments through the window's renderer, cached as PNG files.
    installHtmlCommentRenderer();
    // A tapped hashtag, link or title word shows its notes or page in the board's popover.
    textlinks::setHotWordViewMaker([](const QString &word, int kind, QObject *board) -> ViewController * {
        return new HotWordViewController(
            word, kind, hotWordContextOfBoard(qobject_cast<QlUIZizidozevuController *>(board)));
    });
    installEpubCoverRenderer();
    installEpubSearch();
    installReaderEpub();
    // The side-notes column's popups of links into EPUB chapters.
    installLinkPopupMaker();
}
