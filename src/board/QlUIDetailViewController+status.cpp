// SPDX-License-Identifier: AGPL-3.0-or-later
// Per-notebook view status ("BookViewStatus", "TopicStatusMap"), going to a document or note,
// and switching notebooks.
//
// The interface status file is outside input: every value read from it is checked for its
// type, lists for their length and indices for their range before use.
#include "QlUIDetailViewController.h"

#include "QlUIZizidozevuController.h"
#include "MissingDocumentNotice.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/CloudDocuments.h>
#include <app/ShellServices.h>
#include <app/QlCoachTaskManager.h>
#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIToolBar.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <reader/ReaderVideo.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewController.h>
#include <reader/BookViewController.h>
#include <search/NotificationController.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSlider>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

const QString kBookViewStatus = QStringLiteral("BookViewStatus");
const QString kTopicStatusMap = QStringLiteral("TopicStatusMap");

QVariantMap mapOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QVariantList listOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

bool isNumber(const QVariant &v)
{
    return isIntegerMetaType(v.typeId()) || v.typeId() == QMetaType::Double
           || v.typeId() == QMetaType::Float;
}

// The entry of a notebook in "BookViewStatus" (empty when absent or malformed).
QVariantMap viewStatusOf(const QString &topicid)
{
    return mapOf(mapOf(QlModelTool::getUiStatus().value(kBookViewStatus)).value(topicid));
}

// Shares stored for the views: a list of numbers, else none.
QList<double> sharesOf(const QVariant &v)
{
    QList<double> out;
    for (const QVariant &s : listOf(v)) {
        if (!isNumber(s))
            return {};
        out << s.toDouble();
    }
    return out;
}

std::optional<BookLocation> locationOf(const QVariantMap &element)
{
    BookLocation l;
    for (const char *key : {"currpage", "currpageoff", "currpagepercent"}) {
        const QVariant v = element.value(QString::fromLatin1(key));
        if (!isNumber(v))
            continue;
        if (qstrcmp(key, "currpage") == 0)
            l.currpage = v;
        else if (qstrcmp(key, "currpageoff") == 0)
            l.currpageoff = v;
        else
            l.currpagepercent = v;
    }
    const QVariant mark = element.value(QStringLiteral("currpagemark"));
    if (mark.typeId() == QMetaType::QString)
        l.currpagemark = mark.toString();
    return l;
}

QString md5Of(const QVariantMap &element)
{
    const QVariant v = element.value(QStringLiteral("md5"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool sameMd5(const QString &a, const QString &b)
{
    return QlDocIdentity::isEqualToMd5(a, b);
}

void copyLocationToConfig(BookViewController *view, QVariantMap *element)
{
    auto tool = QlModelTool::globalInstance();
    const std::optional<BookLocation> &l = view->currBookLocation();
    QlBookConfig *cfg = tool ? tool->getBookConfigFromMd5(view->currBookMd5Real()) : nullptr;
    if (!l)
        return;
    const std::pair<const char *, QVariant> values[] = {{"currpage", l->currpage},
                                                         {"currpageoff", l->currpageoff},
                                                         {"currpagepercent", l->currpagepercent}};
    for (const auto &[key, value] : values) {
        if (value.isNull() || !value.isValid())
            continue;
        if (element)
            element->insert(QString::fromLatin1(key), value);
        if (cfg)
            cfg->setValueForKey(QString::fromLatin1(key), value);
    }
    if (element && !l->currpagemark.isEmpty())
        element->insert(QStringLiteral("currpagemark"), l->currpagemark);
    view->keepReadingMark();
}

// Whether the document's file is in this computer's document folder.
bool documentFileThere(QlBook *book)
{
    const QString path = book ? ReaderStore::shared().bookPath(book->md5real()) : QString();
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace

// ---- View status ----

void QlUIDetailViewController::saveBookViewStatus()
{
    const QString topicid = m_active ? m_active->currTopicId() : QString();
    const int study = m_board ? m_board->studyMode() : 0;
    if (topicid.isEmpty() || m_disableSaveBookViewStatus
        || (m_board && m_board->presentationDisplay()) || study == 3)
        return;
    for (const ViewSlot &slot : std::as_const(m_views))
        if (ReaderVideoView *video = slot.view->videoBookView())
            video->saveSliderPos();
    const QVariant old = QlModelTool::getUiStatus().value(kBookViewStatus);
    QVariantMap status = mapOf(old);
    if (m_views.size() == 1) {
        status.remove(topicid);
        if (m_active->isOpen())
            copyLocationToConfig(m_active, nullptr);
    } else {
        QVariantMap entry;
        if (m_multiviewSettings.size() == m_views.size()) {
            QVariantList shares;
            for (double s : std::as_const(m_multiviewSettings))
                shares << s;
            entry.insert(QStringLiteral("multiview_settings"), shares);
        }
        QVariantList locations;
        for (const ViewSlot &slot : std::as_const(m_views)) {
            QVariantMap element;
            if (slot.view->isOpen()) {
                element.insert(QStringLiteral("md5"), slot.view->currBookMd5Real());
                copyLocationToConfig(slot.view, &element);
            }
            locations << element;
        }
        entry.insert(QStringLiteral("bookindex"), slotOf(m_active));
        entry.insert(QStringLiteral("booklocations"), locations);
        status.insert(topicid, entry);
    }
    // Only this notebook's entry can differ from the stored record, so comparing its
    // description decides as comparing the whole record would: a save that changes nothing
    // writes nothing.
    if (study == 2
        && describeValue(status.value(topicid)) != describeValue(mapOf(old).value(topicid)))
        writeUiStatus(kBookViewStatus, status);
}

void QlUIDetailViewController::loadBookViewStatusFromTopicId(const QString &topicid)
{
    const QVariantMap entry = viewStatusOf(topicid);
    m_multiviewSettings = sharesOf(entry.value(QStringLiteral("multiview_settings")));
    const QVariantList locations = listOf(entry.value(QStringLiteral("booklocations")));
    if (locations.size() < 2) {
        setMultiViewCount(1);
        return;
    }
    setMultiViewCount(int(std::min<qsizetype>(locations.size(), 3)));
    const QVariant index = entry.value(QStringLiteral("bookindex"));
    const qint64 k = isNumber(index) ? index.toLongLong() : 0;
    if (k > 0 && k < m_views.size() && m_views.first().view == m_active) {
        m_views.swapItemsAt(0, int(k));
        viewWillLayoutSubviews();
    }
}

void QlUIDetailViewController::updateMissingNotice(QlBook *book, const QString &topicid)
{
    if (!m_missingNotice || !m_active)
        return;
    auto tool = QlModelTool::globalInstance();
    QlTopic *topic = tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr;
    QString title;
    bool absent = false;
    if (m_active->isOpen() || !topic) {
        // Open, or nothing to name.
    } else if (book) {
        // Only an absent file is told here: a damaged or refused one says why when it is opened.
        absent = !documentFileThere(book);
        title = tool->getBookTitle(book);
        if (title.isEmpty())
            title = QFileInfo(book->file()).completeBaseName();
    } else {
        // A notebook that arrived without its document has no record of it, only the document's
        // node; a notebook made without a document (its identity a placeholder) has neither.
        const QString md5 = topic->localbookmd5();
        const QVariantMap options = topic->options();
        QString noteid = QlTopic::documentNodeId(options, md5);
        if (noteid.isEmpty())
            noteid = QlTopic::documentNodeId(options, md5.left(32));
        if (QlBookNote *node = md5.isEmpty() || noteid.isEmpty() ? nullptr : tool->getNoteFromId(noteid)) {
            absent = true;
            title = node->notetitle();
        }
    }
    if (!absent) {
        m_missingNotice->hide();
        return;
    }
    const auto &driveSetUp = SyncServices::cloudSharing().documentDriveSetUp;
    m_missingNotice->setGeometry(m_active->view()->geometry());
    m_missingNotice->showFor(title, driveSetUp && driveSetUp());
}

void QlUIDetailViewController::openArrivedDocument()
{
    if (!m_missingNotice || m_missingNotice->isHidden() || !m_active || m_active->isOpen())
        return;
    auto tool = QlModelTool::globalInstance();
    const QString topicid = m_active->currTopicId();
    QlTopic *topic = tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr;
    QlBook *book = topic ? tool->getBookFromMd5(topic->localbookmd5()) : nullptr;
    if (!documentFileThere(book))
        return;
    goToItem(book->md5real(), topicid, QString());
}

void QlUIDetailViewController::setTopicStatus(const QString &topicid, const QString &bookmd5)
{
    if (topicid.isEmpty() || bookmd5.isEmpty())
        return;
    QVariantMap map = mapOf(QlModelTool::getUiStatus().value(kTopicStatusMap));
    if (map.value(topicid).toString() == bookmd5)
        return;
    map.insert(topicid, bookmd5);
    writeUiStatus(kTopicStatusMap, map);
}

// ---- Going to an item ----

void QlUIDetailViewController::showTitles(const QString &bookTitle, QlTopic *topic)
{
    const QString topicTitle = topic ? topic->title() : QString();
    m_navigationBar->titleBtn()->setTitle(topicTitle);
    if (m_navigationBar->title())
        m_navigationBar->title()->setText(bookTitle);
    if (m_board) {
        if (auto *label = qobject_cast<QLabel *>(m_board->titleLabel))
            label->setText(m_board->studyMode() <= 1 ? bookTitle : topicTitle);
    }
}

void QlUIDetailViewController::showBoardTitle(const QString &topicid)
{
    auto tool = QlModelTool::globalInstance();
    auto *label = m_board ? qobject_cast<QLabel *>(m_board->titleLabel) : nullptr;
    if (!tool || !tool->managedObjectContext() || !label || m_board->studyMode() <= 1)
        return;
    if (QlTopic *topic = topicid.isEmpty() ? nullptr : tool->getTopicFromId(topicid))
        label->setText(topic->title());
}

void QlUIDetailViewController::refreshDocumentTitles()
{
    auto tool = QlModelTool::globalInstance();
    if (!tool || !tool->managedObjectContext())
        return;
    // The contents' root row names its document too, in every view.
    for (BookViewController *view : bookViewControllers())
        if (view)
            view->retitleContents();
    if (!m_active)
        return;
    QlBook *book = tool->getBookFromMd5(m_active->currBookMd5Real());
    if (!book)
        return;
    showTitles(tool->getBookTitle(book), tool->getTopicFromId(m_active->currTopicId()));
}

bool QlUIDetailViewController::goToItem(const QString &bookmd5, const QString &topicid,
                                        const QString &noteid, bool switchInView)
{
    return goToItem(bookmd5, topicid, noteid, switchInView, m_active);
}

bool QlUIDetailViewController::goToItem(const QString &X, const QString &topicid,
                                        const QString &noteid, bool switchInView,
                                        BookViewController *V, std::optional<BookLocation> place)
{
    if (!V || slotOf(V) < 0)
        V = m_active;
    QString T = topicid;
    const bool presentation = m_board && m_board->presentationDisplay();
    // Slider and history buttons (none under a card laid over the pages).
    const auto covered = [this](QWidget *control) {
        return m_active && m_active->pageControlCovered(control);
    };
    if (V == m_active && m_toolBar->fSlider()) {
        m_toolBar->fSlider()->setValue(1);
        m_toolBar->fSlider()->setHidden(presentation || covered(m_toolBar->fSlider()));
    }
    if (m_toolBar->gobackBtn())
        m_toolBar->gobackBtn()->setHidden(presentation || covered(m_toolBar->gobackBtn()));
    if (m_toolBar->goforwardBtn())
        m_toolBar->goforwardBtn()->setHidden(presentation || covered(m_toolBar->goforwardBtn()));
    // Editing in the window's library ends first: a title typed there is kept, and its field
    // does not keep the keys while the document shows.
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        QlWindow *window = CheckNotify::windowOfView(m_root);
        auto *home = window ? qobject_cast<ViewController *>(app->bookshelfController(window)) : nullptr;
        QWidget *focus = QApplication::focusWidget();
        if (home && home->isViewLoaded() && focus && home->view()->isAncestorOf(focus))
            focus->clearFocus();
    }
    // The document record.
    auto tool = QlModelTool::globalInstance();
    QlBook *R = tool && !X.isEmpty() ? tool->getBookFromMd5(X) : nullptr;
    // 5-6.
    V->setCurrentBookMd5(X);
    m_navigationBar->fontBtn()->show();
    // The notebook the record is shown with.
    QlTopic *Tp = nullptr;
    if (R && tool) {
        Tp = tool->getTopicFromId(R->currenttopicid());
        if (!Tp) {
            qCWarning(lcDocumentPane) << "err topic:" << R->currenttopicid();
            const QList<QlTopic *> holders = tool->getTopicsOfBook(R->md5real());
            if (!holders.isEmpty()) {
                Tp = holders.first();
                R->setCurrenttopicid(Tp->topicid());
                T = Tp->topicid();
            }
        }
    } else if (tool) {
        // The document may still be on its way: a shared notebook's linked documents are
        // fetched (after the user agrees).
        Tp = tool->getTopicFromId(T);
        CloudDocuments::instance().checkDownload(T);
    }
    // Titles.
    showTitles(R && tool ? tool->getBookTitle(R) : QString(), Tp);
    // A search over the documents keeps its words while one of its hits opens.
    if (!m_summaryInSearchMode)
        m_searchBar->clear();
    // The location remembered for this view's slot.
    QlBook *Rp = R;
    std::optional<BookLocation> L;
    if (R && m_views.size() >= 2) {
        const QVariantMap S = viewStatusOf(T);
        m_multiviewSettings = sharesOf(S.value(QStringLiteral("multiview_settings")));
        const QVariantList A = listOf(S.value(QStringLiteral("booklocations")));
        const int k = slotOf(V);
        if (A.size() == m_views.size() && k >= 0 && k < A.size()
            && A.at(k).typeId() == QMetaType::QVariantMap) {
            const QVariantMap slot = A.at(k).toMap();
            const QString Y = md5Of(slot);
            bool elsewhere = false;
            for (const QVariant &e : A)
                elsewhere = elsewhere || sameMd5(md5Of(mapOf(e)), R->md5real());
            if (!sameMd5(Y, R->md5real()) && !switchInView && elsewhere) {
                QlBook *remembered = tool->getBookFromMd5(Y);
                Rp = remembered ? remembered : R;
            }
            if (!Y.isEmpty() && sameMd5(Y, Rp->md5real()))
                L = locationOf(slot);
        }
    }
    // A place asked for wins; else a location handed over from another device, once.
    if (R && place)
        L = place;
    else if (R && m_handoff.contains(X))
        L = m_handoff.take(X);
    V->openBookTopicidNoteidBookLocation(Rp, T, noteid, L);
    if (V == m_active)
        updateMissingNotice(Rp, T);
    // The contents and results are set up for this document when they next show; setting
    // them up here would build the panel and start a page search at every opening.
    if (!m_summaryInSearchMode)
        m_needsInitBookSearch = true;
    // Empty views take what their slots remember.
    if (V->isOpen() && m_views.size() >= 2) {
        const QVariantList A = listOf(viewStatusOf(T).value(QStringLiteral("booklocations")));
        for (const ViewSlot &slot : std::as_const(m_views)) {
            BookViewController *W = slot.view;
            if (W == V || W->isOpen())
                continue;
            const int j = slotOf(W);
            const bool matches = A.size() == m_views.size() && j < A.size();
            if (matches && A.at(j).typeId() != QMetaType::QVariantMap)
                continue;
            if (matches) {
                const QVariantMap e = A.at(j).toMap();
                if (QlBook *Z = tool->getBookFromMd5(md5Of(e))) {
                    W->setCurrentBookMd5(Z->md5real());
                    W->openBookTopicidNoteidBookLocation(Z, T, QString(), locationOf(e));
                    continue;
                }
            }
            W->setCurrentBookMd5(X);
            W->openBookTopicidNoteidBookLocation(Rp, T, QString(), std::nullopt);
        }
    }
    // 15-17.
    post(QStringLiteral("BookTopicSwitch"));
    post(QStringLiteral("RefreshStatusView"));
    // The board's document tools (contents among them) follow the kind of document now open.
    post(QStringLiteral("highlightModeChanged"));
    for (Button *b : {m_navigationBar->fontBtn(), m_navigationBar->contentsBtn(),
                      m_navigationBar->markBtn()}) {
        if (b)
            b->setEnabled(R != nullptr);
    }
    // A video has no pages for the slider to go through.
    if (V == m_active && m_toolBar->fSlider())
        m_toolBar->fSlider()->setHidden(!R || presentation || V->videoBookView()
                                        || covered(m_toolBar->fSlider()));
    if (m_toolBar->sliderLabel())
        m_toolBar->sliderLabel()->hide();
    // Only the active view records the notebook's last document.
    if (V == m_active)
        setTopicStatus(T, X);
    placeCompanions();
    // A missing document record opened nothing: the caller must not record it as the last
    // document (the notebook and the "not found" title still show). A notebook asked for
    // without any document (a card deck), or with the placeholder identity a new notebook
    // carries until its first document, is open.
    const bool ownPlaceholder = Tp && !X.isEmpty() && Tp->localbookmd5() == X && Tp->booklist().isEmpty();
    return R != nullptr || (Tp != nullptr && (X.isEmpty() || ownPlaceholder));
}

bool QlUIDetailViewController::goToItem(const QString &bookmd5, const QString &topicid,
                                        const QString &noteid, bool switchInView,
                                        QObject *bookViewController)
{
    // A reader of another window, or anything else, counts as none: the main reader.
    return goToItem(bookmd5, topicid, noteid, switchInView,
                    qobject_cast<BookViewController *>(bookViewController));
}

bool QlUIDetailViewController::goToItemAtPage(const QString &bookmd5, const QString &topicid,
                                              const QString &noteid, int page,
                                              QObject *bookViewController)
{
    std::optional<BookLocation> place;
    if (page > 0)
        place = BookLocation{page, QVariant(), QVariant()};
    return goToItem(bookmd5, topicid, noteid, false,
                    qobject_cast<BookViewController *>(bookViewController), place);
}

void QlUIDetailViewController::clearAnchorHistory()
{
    if (m_active)
        m_active->clearAnchorHistory();
}

void QlUIDetailViewController::addOperation(std::function<void()> work)
{
    m_queue->async(std::move(work));
}

void QlUIDetailViewController::layoutToolBar()
{
    m_toolBar->layoutSubviews();
}

// ---- Notebook switching ----

QString QlUIDetailViewController::getOpenBookOfTopic(const QString &topicid) const
{
    auto tool = QlModelTool::globalInstance();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!topic)
        return {};
    const QString local = topic->localbookmd5();
    if (!local.isEmpty() && tool->getBookFromMd5(local))
        return local;
    for (const QString &md5 : topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (QlBook *book = tool->getBookFromMd5(md5))
            return book->md5real();
    }
    return local;
}

void QlUIDetailViewController::changeCurrentTopic(const QVariantMap &info)
{
    if (!info.value(QStringLiteral("nodismiss")).toBool()) {
        if (m_popoverTopicSwitch) {
            m_popoverTopicSwitch->dismissPopoverAnimated(true);
            m_popoverTopicSwitch->deleteLater();
        }
        m_popoverTopicSwitch = nullptr;
    }
    const QString topicid = info.value(QStringLiteral("topicid")).toString();
    if (topicid.isEmpty())
        return;
    QString md5 = info.value(QStringLiteral("bookmd5")).toString();
    if (md5.isEmpty()) {
        const QVariantMap S = viewStatusOf(topicid);
        const QVariantList A = listOf(S.value(QStringLiteral("booklocations")));
        const QVariant index = S.value(QStringLiteral("bookindex"));
        const qint64 k = isNumber(index) ? index.toLongLong() : -1;
        if (k >= 0 && k < A.size())
            md5 = md5Of(mapOf(A.at(int(k))));
        if (md5.isEmpty())
            md5 = getOpenBookOfTopic(topicid);
    }
    auto tool = QlModelTool::globalInstance();
    if (m_active && m_active->isOpen() && tool) {
        QlBook *shown = tool->getBookFromMd5(m_active->currBookMd5Real());
        if (shown && shown->currenttopicid() == topicid && sameMd5(shown->md5real(), md5))
            return;
    }
    if (md5.isEmpty() || !tool || !tool->hasTopic(topicid))
        return;
    if (m_board) {
        NoteSearchViewController *notebook = m_board->fSearchViewController();
        DelayedCall::perform(this, QStringLiteral("clearNotebookCache"), 500,
                             [notebook = QPointer<NoteSearchViewController>(notebook)] {
                                 if (notebook)
                                     notebook->clearCache();
                             });
    }
    if (m_active)
        m_active->setFiltedUserIdLst(std::nullopt);
    post(QStringLiteral("ResetNoteline"));
    if (m_active)
        m_active->addCurrToAnchorHistory();
    QVariantMap request{{QStringLiteral("bookmd5"), md5}, {QStringLiteral("topicid"), topicid}};
    for (const char *key : {"sync", "switchinview"}) {
        if (info.contains(QString::fromLatin1(key)))
            request.insert(QString::fromLatin1(key), info.value(QString::fromLatin1(key)));
    }
    post(QStringLiteral("openBookByInfo"), request);
}

QlUIPopoverController *QlUIDetailViewController::topicSwitchPopover() const
{
    return m_popoverTopicSwitch;
}

bool QlUIDetailViewController::notebookSwitcherShown() const
{
    return m_popoverTopicSwitch && m_popoverTopicSwitch->isPopoverVisible() && m_userSwitchList &&
           m_popoverTopicSwitch->contentViewController() == m_userSwitchList;
}

QlUIPopoverController *QlUIDetailViewController::popover() const
{
    return m_popover;
}

QSize QlUIDetailViewController::userSwitchSize(int notebooks, int referring)
{
    return {400, (notebooks + referring) * 160 + 74};
}

bool QlUIDetailViewController::userSwitch(QWidget *anchor)
{
    if (m_popoverTopicSwitch) {
        m_popoverTopicSwitch->dismissPopoverAnimated(false);
        m_popoverTopicSwitch->deleteLater();
    }
    m_popoverTopicSwitch = nullptr;
    const QString md5 = m_active && m_active->isOpen() ? m_active->currBookMd5Real() : QString();
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    auto tool = QlModelTool::globalInstance();
    if (md5.isEmpty() || !tool || !makers.userSwitcher) {
        qCInfo(lcDocumentPane) << "the notebook list of a document is not available";
        return false;
    }
    int referring = 0;
    ViewController *list = makers.userSwitcher(md5, &referring);
    if (!list)
        return false;
    auto *popover = new QlUIPopoverController(list, 0, this);
    list->setParent(popover);
    // The list's own size when it gives one, within three quarters of the window (it scrolls).
    QSize size = list->preferredContentSize();
    if (size.width() <= 0 || size.height() <= 0)
        size = userSwitchSize(int(tool->getTopicsOfBook(md5).size()), referring);
    if (m_root && m_root->height() > 0)
        size.setHeight(std::min(size.height(), m_root->height() * 3 / 4));
    popover->setPopoverContentSize(size);
    m_popoverTopicSwitch = popover;
    m_userSwitchList = list;
    // The anchor may stand anywhere in the window (the board's bars); a menu's command has
    // none, and the list stands centred in the window.
    if (!anchor) {
        popover->presentPopoverFromAnchor(nullptr, m_root, PopoverArrow::Left, true);
        return true;
    }
    const QRect from(m_root->mapFromGlobal(anchor->mapToGlobal(QPoint())), anchor->size());
    popover->presentPopoverFromRect(from, m_root, PopoverArrow::Left, true);
    return true;
}

bool QlUIDetailViewController::popNotifications(QWidget *anchor)
{
    if (m_popover) {
        m_popover->dismissPopoverAnimated(false);
        m_popover->deleteLater();
    }
    m_popover = nullptr;
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    const QString topicid = m_active ? m_active->currTopicId() : QString();
    ViewController *feed = nullptr;
    if (makers.activityFeed) {
        feed = makers.activityFeed(topicid);
    } else {
        auto *own = new NotificationController;
        own->setCurrentTopic(topicid);
        own->updateTabBar();
        feed = own;
    }
    if (!feed) {
        qCInfo(lcDocumentPane) << "the activity feed is not available";
        return false;
    }
    auto *popover = new QlUIPopoverController(feed, 0, this);
    feed->setParent(popover);
    popover->setPopoverContentSize(QSize(350, 500));
    m_popover = popover;
    // The anchor may stand anywhere in the window (the board's bars); asked from a menu there
    // is none, and the feed shows whole in the middle of the window.
    popover->presentPopoverFromAnchor(anchor, m_root, PopoverArrow::Down, true);
    return true;
}

void QlUIDetailViewController::shareTopic(QObject *sender)
{
    post(QStringLiteral("OpenFileExport"),
         {{QStringLiteral("view"), QVariant::fromValue<QObject *>(m_root.data())},
          {QStringLiteral("sender"), QVariant::fromValue<QObject *>(sender)}});
}

void QlUIDetailViewController::switchNoteLine(const QVariantMap &info)
{
    const bool refresh = info.value(QStringLiteral("refreshmargin")).toBool();
    const bool has = info.contains(QStringLiteral("notemode"));
    if (!refresh && has && info.value(QStringLiteral("notemode")).toInt() != 0 && m_notemode != 0)
        return;
    closeHighlightEdit();
    if (m_active)
        m_active->preLayout();
    const bool wasShown = m_notemode != 0;
    if (!refresh)
        m_notemode = has ? (info.value(QStringLiteral("notemode")).toInt() != 0 ? 1 : 0)
                         : (m_notemode ? 0 : 1);
    // The notes search reading and taking notes lives in the column: it closes with it, or
    // the next Search Notes would only close what is no longer seen.
    if (wasShown && !m_notemode && m_board && m_board->studyMode() <= 1 && !m_board->hasPopover()
        && m_board->quickSearchShown())
        m_board->runCommandIfAvailable(QStringLiteral("search:"), m_board->searchBtn);
    m_noteLine->endFootNoteEditing();
    m_noteLine->setSwitchOpen(m_notemode != 0);
    if (wasShown && !m_notemode)
        post(QStringLiteral("CloseAllFootBadge"));
    writeUiStatus(QStringLiteral("notelinemode"), m_notemode);
    if (m_active)
        m_active->reLayout();
    viewWillLayoutSubviews();
    m_noteLine->refreshButtons();
    post(QStringLiteral("NotelineSizeChange"));
    // The badges closed with the column open with it again; otherwise the notes' numbers
    // beside the pages and in the column stayed hidden until the pages next scrolled.
    if (!wasShown && m_notemode)
        post(QStringLiteral("OpenAllFootBadge"));
    // The side-notes tip, while the user has never written a side note.
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    if (m_notemode && coach->taskCorvanelleCount() == 0
        && coach->canShowCoachMarkForTooltip(QStringLiteral("showCorvanelleCoachMark")))
        DelayedCall::perform(this, QStringLiteral("delayShowCorvanelleCoachMark"), 1000, [this] {
            if (m_notemode)
                QlCoachTaskManager::sharedInstance()->showCoachMark(QStringLiteral("showCorvanelleCoachMark"));
        });
}

void QlUIDetailViewController::delaySwitchTopic(const QVariantMap &info)
{
    if (!m_active || !m_root)
        return;
    m_active->clearAnchorHistory();
    auto tool = QlModelTool::globalInstance();
    QlBook *book = m_active->isOpen() && tool ? tool->getBookFromMd5(m_active->currBookMd5Real())
                                              : nullptr;
    if (!book)
        return;
    const QString shownWith = book->currenttopicid();
    if (info.value(QStringLiteral("force_reopen")).toBool()
        || (!shownWith.isEmpty() && shownWith != m_active->currTopicId()))
        goToItem(book->md5real(), shownWith, QString());
}
