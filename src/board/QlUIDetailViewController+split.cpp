// SPDX-License-Identifier: AGPL-3.0-or-later
// One to three document views: their frames, the split drag, activation, adding and closing.
#include "QlUIDetailViewController.h"

#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/QlTheme.h>
#include <app/ui/QlUIToolBar.h>
#include <app/ui/QlUIView.h>
#include <db/QlModelTool.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <notebookpane/NoteSearchViewController.h>
#include <reader/BookViewController.h>
#include <reader/ReaderInk.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/WidgetImages.h>

#include <QLabel>
#include <QTreeView>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>

namespace {

// Paints a rounded outline over one reader. The fields are plain values, so whoever changes them
// must call update() afterwards, as applyBorders does.
class Border final : public QWidget
{
public:
    explicit Border(QWidget *parent)
        : QWidget(parent)
    {
        // The outline covers the whole reader, so without this attribute it would swallow every
        // click meant for the page beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("viewBorder"));
    }
    // Hides QWidget::width() inside this class: here width is the stroke thickness, and the
    // widget's own size has to come from rect(). At 0 nothing is painted.
    double width = 0;
    double radius = 0;
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (width <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color, width));
        // A pen is centred on the path it draws, so the rectangle shrinks by half the stroke to
        // keep the whole line inside the widget. With width 1, a 100-wide rectangle runs from 0.5
        // to 99.5.
        const double h = width / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), radius, radius);
    }
};

// Translucent veil over a reader that is not active. Unlike Border it does receive mouse events,
// which makeBookView routes to the controller by installing it as event filter.
class Dim final : public QWidget
{
public:
    explicit Dim(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("shadowView"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is fetched at each paint, so a theme change shows at the next repaint without
        // anything being stored here.
        QColor c = AppDelegate::themeColor(QlTheme::Role::Background);
        c.setAlphaF(0.35);
        QPainter(this).fillRect(rect(), c);
    }
};

// Draws a cross on a disc of the same colour at 15% opacity. The disc leaves a 1-pixel margin in
// the 26-pixel image, and the cross spans 9 to 17, centred on 13. The colour is baked in, so a
// later theme change needs a newly drawn image.
QImage closeImage(const QColor &color)
{
    return WidgetImages::drawnImage(QSize(26, 26), [&color](QPainter &p) {
        QColor disc = color;
        disc.setAlphaF(0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QRectF(1, 1, 24, 24));
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 9), QPointF(17, 17));
        p.drawLine(QPointF(17, 9), QPointF(9, 17));
    });
}

} // namespace

// Builds a reader with its dim, border and close button and appends the slot, but neither
// activates it nor gives it a frame. The caller has to run decorateViews() and
// viewWillLayoutSubviews() afterwards, as setMultiViewCount does.
BookViewController *QlUIDetailViewController::makeBookView()
{
    auto *view = new BookViewController(this);
    view->setContainerController(this);
    QWidget *w = view->view();
    w->setParent(m_root);
    // stackUnder works among siblings, so m_booksView must also be a child of m_root. Each widget
    // goes directly beneath m_booksView and so above those placed earlier: reader, dim, border,
    // then close button on top.
    w->stackUnder(m_booksView);
    w->installEventFilter(this);
    w->show();
    ViewSlot slot;
    slot.view = view;
    slot.shadow = new Dim(m_root);
    slot.shadow->installEventFilter(this);
    slot.shadow->hide();
    slot.border = new Border(m_root);
    slot.closeBtn = new Button(m_root);
    slot.closeBtn->setObjectName(QStringLiteral("closeBtn"));
    slot.closeBtn->setAccessibleName(tr("Close this view"));
    slot.closeBtn->setImage(closeImage(AppDelegate::themeColor(QlTheme::Role::Text)));
    slot.closeBtn->hide();
    // The lambda holds the reader rather than its index, because indexes shift when another slot
    // is removed.
    connect(slot.closeBtn, &QAbstractButton::clicked, this, [this, view] { closeView(view); });
    for (QWidget *c : {slot.shadow.data(), slot.border.data(), static_cast<QWidget *>(slot.closeBtn)}) {
        c->stackUnder(m_booksView);
        c->show();
    }
    // The loop above showed all three companions, so the dim and the button are hidden again. The
    // border can stay shown, as its width is still 0.
    slot.shadow->hide();
    slot.closeBtn->hide();
    m_views.append(slot);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, bookBackgroundColor());
    w->setPalette(p);
    return view;
}

// Needs a valid index and does not touch m_active, so callers must first activate another reader
// or skip the active one. The slot leaves m_views before anything is torn down, so lookups made
// meanwhile no longer find it.
void QlUIDetailViewController::removeSlot(int index)
{
    ViewSlot slot = m_views.takeAt(index);
    slot.view->closeBook();
    delete slot.shadow;
    delete slot.border;
    delete slot.closeBtn;
    // The view goes with its controller, which deletes a view that has no parent.
    slot.view->view()->setParent(nullptr);
    // Deletion waits for the event loop, since the request may come from a signal handler still
    // running on behalf of this reader.
    slot.view->deleteLater();
}

// Finds a reader by pointer identity. A result of -1 means it does not belong to this pane, a test
// that activation, closing and the accessors below rely on.
int QlUIDetailViewController::slotOf(const BookViewController *view) const
{
    for (int i = 0; i < m_views.size(); ++i) {
        if (m_views.at(i).view == view)
            return i;
    }
    return -1;
}

QList<BookViewController *> QlUIDetailViewController::bookViewControllers() const
{
    QList<BookViewController *> out;
    for (const ViewSlot &slot : m_views)
        out << slot.view;
    return out;
}

QWidget *QlUIDetailViewController::shadowViewOf(const BookViewController *view) const
{
    const int i = slotOf(view);
    return i < 0 ? nullptr : m_views.at(i).shadow.data();
}

Button *QlUIDetailViewController::closeBtnOf(const BookViewController *view) const
{
    const int i = slotOf(view);
    return i < 0 ? nullptr : m_views.at(i).closeBtn.data();
}

double QlUIDetailViewController::borderWidthOf(const BookViewController *view) const
{
    const int i = slotOf(view);
    return i < 0 ? 0 : m_views.at(i).borderWidth;
}

// ---- Geometry ----

DocumentSplit::Input QlUIDetailViewController::splitInput() const
{
    // Built afresh on each call, so the geometry follows the current root size, note mode,
    // direction and view count. Without a root the bounds are an empty rectangle.
    DocumentSplit::Input in;
    in.bounds = m_root ? QRectF(m_root->rect()) : QRectF();
    in.bottomInset = 0; // the root controller reports no bottom inset
    in.margin = m_notemode ? sideNotesWidth() : 0;
    in.horizontal = m_horizonalSplit;
    in.count = int(m_views.size());
    return in;
}

QRectF QlUIDetailViewController::frameForBookViewController(const BookViewController *view) const
{
    QList<double> shares = m_multiviewSettings;
    const int n = int(m_views.size());
    // The stored shares may not fit the current number of views. When normalizeShares reports a
    // change, the corrected list is written back despite the const method, so later calls start
    // from the same shares.
    if (DocumentSplit::normalizeShares(&shares, n))
        const_cast<QlUIDetailViewController *>(this)->m_multiviewSettings = shares;
    const int i = slotOf(view);
    // A reader without a slot is looked up as index n, one past the last view.
    return DocumentSplit::frameForView(splitInput(), shares, i < 0 ? n : i);
}

double QlUIDetailViewController::splitFromIndex(int index) const
{
    QList<double> shares = m_multiviewSettings;
    // Uses the same correction as frameForBookViewController, so the split positions and the view
    // frames are computed from the same shares.
    if (DocumentSplit::normalizeShares(&shares, int(m_views.size())))
        const_cast<QlUIDetailViewController *>(this)->m_multiviewSettings = shares;
    return DocumentSplit::splitFromIndex(splitInput(), shares, index);
}

bool QlUIDetailViewController::isOverSplit(QPointF p) const
{
    // Tests the gap between each pair of neighbours, ends included, along the split direction
    // only. With one view at x 0 and width 400 and the next at x 410, any point with x from 400 to
    // 410 counts. The point must be in m_root coordinates, like the geometries.
    for (int i = 0; i + 1 < m_views.size(); ++i) {
        const QRect a = m_views.at(i).view->view()->geometry();
        const QRect b = m_views.at(i + 1).view->view()->geometry();
        if (m_horizonalSplit) {
            if (a.x() + a.width() <= p.x() && p.x() <= b.x())
                return true;
        } else if (a.y() + a.height() <= p.y() && p.y() <= b.y()) {
            return true;
        }
    }
    return false;
}

BookViewController *QlUIDetailViewController::bookViewControllerWithView(const QWidget *view) const
{
    // With a single reader the widget is not examined at all, so even null yields the active one.
    if (m_views.size() == 1)
        return m_active;
    for (const ViewSlot &slot : m_views) {
        QWidget *own = slot.view->view();
        // Matches the reader's own widget or anything nested in it. Dims, borders and close
        // buttons are siblings of the reader, so they fall through to the active view.
        if (view && (view == own || own->isAncestorOf(view)))
            return slot.view;
    }
    return m_active;
}

BookViewController *QlUIDetailViewController::bestBookViewControllerForMd5(const QString &md5) const
{
    const auto same = [&md5](BookViewController *v) {
        const QString own = v->isOpen() ? v->currBookMd5Real() : QString();
        const int shorter = int(std::min(own.size(), md5.size()));
        // Compares only the common leading part, and only if both strings have at least 32
        // characters. A 32-character value thus matches a 40-character one that starts with it,
        // while the empty string of a closed reader never matches.
        return shorter >= 32 && own.left(shorter) == md5.left(shorter);
    };
    // The active view is tried first, so when several views show the same document the user stays
    // where they are.
    if (m_active && same(m_active))
        return m_active;
    if (m_views.size() >= 2) {
        for (const ViewSlot &slot : m_views) {
            if (same(slot.view))
                return slot.view;
        }
    }
    return m_active;
}

// ---- Decoration ----

void QlUIDetailViewController::applyBorders()
{
    // One reader gets no outline and no dim. With several, the active one gets a 1-wide tinted
    // line and no dim, and the others a 0.5-wide line in the background colour plus the dim. This
    // must run again whenever m_active or the number of views changes.
    const bool several = m_views.size() >= 2;
    for (ViewSlot &slot : m_views) {
        auto *border = static_cast<Border *>(slot.border.data());
        const bool active = slot.view == m_active;
        if (!several) {
            slot.borderWidth = 0;
            if (slot.shadow)
                slot.shadow->hide();
        } else if (active) {
            slot.borderWidth = 1;
            if (border)
                border->color =
                    QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::Tint),
                                   AppDelegate::themeColor(QlTheme::Role::Background), 0.5);
            if (slot.shadow)
                slot.shadow->hide();
        } else {
            slot.borderWidth = 0.5;
            if (border)
                border->color = AppDelegate::themeColor(QlTheme::Role::Background);
            if (slot.shadow)
                slot.shadow->show();
        }
        if (border) {
            border->width = slot.borderWidth;
            border->radius = several ? 3 : 0;
            border->update();
        }
    }
    placeCompanions();
}

void QlUIDetailViewController::decorateViews()
{
    for (const ViewSlot &slot : std::as_const(m_views)) {
        QPalette p = slot.view->view()->palette();
        p.setColor(QPalette::Window, bookBackgroundColor());
        slot.view->view()->setPalette(p);
    }
    applyBorders();
    checkPageLayout();
}

void QlUIDetailViewController::checkPageLayout()
{
    const QVariantMap status = QlModelTool::getUiStatus();
    // The layout is stored under two keys: one for a single reader in study mode 0 or 1, the other
    // for every other case. Without a board the study mode counts as 0.
    const int study = m_board ? m_board->studyMode() : 0;
    const QString key = (study == 0 || study == 1) && m_views.size() == 1
                            ? QStringLiteral("bookviewmode_new")
                            : QStringLiteral("narrowbookviewmode");
    // Nothing stored for a single reader means the layout it opened with (a fresh reader
    // pages), so the check leaves it alone: a notebook reopened in a study mode above 1 must
    // not turn the paged reading into a column. Several readers default to scrolling.
    const QVariant stored = status.value(key);
    if (!stored.isValid() && m_views.size() == 1)
        return;
    const bool single = key == QLatin1String("bookviewmode_new");
    const int fallback = single ? 0 : 1;
    bool ok = false;
    const int wanted = stored.isValid() ? stored.toInt(&ok) : fallback;
    // A stored value that is not a number is treated like a missing one. Two readers with nothing
    // stored get 1, and a single reader under the first key with an unreadable value gets 0.
    const int d = stored.isValid() && !ok ? fallback : wanted;
    for (const ViewSlot &slot : std::as_const(m_views)) {
        // transLayoutDir takes no target, so it is called only on readers whose mode differs;
        // calling it regardless would disturb those already right.
        if (slot.view->viewmode() != d)
            slot.view->transLayoutDir();
    }
}

void QlUIDetailViewController::userActivityChanged()
{
    post(QStringLiteral("UpdateUserActivityDic"));
    post(QStringLiteral("SetNotebookViewUserActivity"));
}

// ---- Activation ----

void QlUIDetailViewController::activeBookViewController(const Notification &n)
{
    // The notification can name a reader of another pane. The slot check drops it, as well as a
    // missing or wrongly typed controller.
    auto *view = qobject_cast<BookViewController *>(
        n.userInfo.value(QStringLiteral("controller")).value<QObject *>());
    if (view && slotOf(view) >= 0)
        activateBookViewController(view);
}

void QlUIDetailViewController::activateBookViewController(BookViewController *view)
{
    // Activating the current reader again does nothing, so closeView can both post the
    // notification and call this directly.
    if (!view || view == m_active || slotOf(view) < 0)
        return;
    BookViewController *old = m_active;
    // Read before the switch, because the comparison near the end needs the old reader's state.
    // With no old reader it is false.
    const bool hadEngine = old && old->pdfHandle() != 0;
    QSlider *slider = m_toolBar->fSlider();
    if (old) {
        // The old view's search, focus and text box end: the toolbar, contents and search now
        // serve the new one.
        old->stopSearch();
        old->setFocusNote(QString(), false);
        old->closeTextBox();
        // The old view lets go of the toolbar's slider and labels.
        if (slider)
            QObject::disconnect(slider, nullptr, old, nullptr);
        old->setSliderControls(nullptr, nullptr, nullptr, nullptr);
        old->setHistoryButtons(nullptr, nullptr);
    }
    // Set before the calls below, since applyBorders compares each slot with m_active to choose
    // its decoration.
    m_active = view;
    m_noteLine->setReader(view);
    view->setSliderControls(slider, m_toolBar->sliderLabel(), m_toolBar->pageupBtn(),
                            m_toolBar->pagedownBtn());
    view->setHistoryButtons(m_toolBar->gobackBtn(), m_toolBar->goforwardBtn());
    view->showSlider(view->isOpen());
    applyBorders();
    view->refeshSliderRange();
    m_toolBar->layoutSubviews();
    view->setTocView(m_contentsTable);
    // The document search follows the active view: set up again when next shown, or run
    // again over the new document while its results show.
    if (!summaryViewShown() || m_summaryInSearchMode) {
        m_needsInitBookSearch = true;
    } else {
        // Cancelling the pending call first restarts the one-second wait, so switching quickly
        // between views leads to one refresh instead of several.
        DelayedCall::cancel(this, QStringLiteral("refreshSearch"));
        DelayedCall::perform(this, QStringLiteral("refreshSearch"), 1000, [this] { refreshSearch(); });
    }
    syncNoteLine();
    ReaderInk::refreshActionList();
    view->refreshFocusOfTOC();
    userActivityChanged();
    layoutBookHeader();
    // The notebook pane's notes of "this document" are the active view's.
    if (m_board && view->isOpen())
        if (NoteSearchViewController *notes = m_board->fSearchViewController())
            notes->setCurrBook(view->currBookMd5Real());
    // The board is laid out again only if exactly one of the two readers has a PDF handle;
    // switching between two PDF documents skips it.
    if (m_board && hadEngine != (view->pdfHandle() != 0))
        m_board->viewWillLayoutSubviews();
    setTopicStatus(view->currTopicId(), view->currentBookMd5());
    post(QStringLiteral("RefreshBookTabs"));
    post(QStringLiteral("highlightModeChanged"));
}

// ---- Adding and closing views ----

bool QlUIDetailViewController::closeView(BookViewController *view)
{
    const int index = slotOf(view);
    // The last remaining reader cannot be closed, nor can one that is not in this pane; both
    // return false with nothing changed.
    if (m_views.size() < 2 || index < 0)
        return false;
    if (view == m_active) {
        // Picks the first view, or the second if the first is closing. With A, B and C open,
        // closing C activates A, and closing A activates B. The switch comes before the removal so
        // that m_active does not point at a reader about to be deleted.
        BookViewController *next = m_views.at(index == 0 ? 1 : 0).view;
        post(QStringLiteral("ActiveBookViewController"),
             {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(next)}});
        // A pane not in a window handles its own post too.
        if (m_active == view)
            activateBookViewController(next);
    }
    // The index is looked up again because handlers of the notification ran since it was first
    // taken.
    removeSlot(slotOf(view));
    decorateViews();
    viewWillLayoutSubviews();
    userActivityChanged();
    DelayedCall::perform(this, QStringLiteral("layoutBookHeader"), 200,
                         [this] { layoutBookHeader(); });
    return true;
}

void QlUIDetailViewController::setMultiViewCount(int count)
{
    int c = int(m_views.size());
    if (c > count) {
        // removeSlot changes m_views, so the loop walks a copy. Views go from the front and the
        // active one is skipped: with A, B and C open and B active, a count of 1 removes A, then
        // C.
        const QList<ViewSlot> copy = m_views;
        for (const ViewSlot &slot : copy) {
            if (c <= count)
                break;
            if (slot.view == m_active)
                continue;
            removeSlot(slotOf(slot.view));
            --c;
        }
    } else if (c < count) {
        for (; c < count; ++c) {
            BookViewController *view = makeBookView();
            if (m_active && m_active->isOpen()) {
                // A new view opens the active view's document and topic, so a split starts with
                // the same book on both sides. If nothing is open it stays empty.
                view->setCurrentBookMd5(m_active->currBookMd5Real());
                auto tool = QlModelTool::globalInstance();
                QlBook *book = tool ? tool->getBookFromMd5(m_active->currBookMd5Real()) : nullptr;
                view->openBookTopicidNoteidBookLocation(book, m_active->currTopicId(), QString(),
                                                        std::nullopt);
            }
        }
    }
    decorateViews();
    viewWillLayoutSubviews();
    userActivityChanged();
    DelayedCall::perform(this, QStringLiteral("layoutBookHeader"), 200,
                         [this] { layoutBookHeader(); });
}

void QlUIDetailViewController::oneView()
{
    setMultiViewCount(1);
    saveBookViewStatus();
}

void QlUIDetailViewController::twoView()
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("MultiView"), {{QStringLiteral("views"), 2}});
    setMultiViewCount(2);
}

void QlUIDetailViewController::threeView()
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("MultiView"), {{QStringLiteral("views"), 3}});
    setMultiViewCount(3);
}

void QlUIDetailViewController::verticalSplit()
{
    m_horizonalSplit = false;
    // Choosing a direction by hand also ends automatic splitting. The preference holds 1 for
    // vertical, 2 for horizontal and 0 for automatic.
    m_autoSplit = false;
    defaults()->setIntegerForKey(1, QStringLiteral("quillon_splitmode"));
    viewWillLayoutSubviews();
    DelayedCall::perform(this, QStringLiteral("layoutBookHeader"), 200,
                         [this] { layoutBookHeader(); });
}

void QlUIDetailViewController::horizonalSplitCommand()
{
    m_horizonalSplit = true;
    m_autoSplit = false;
    defaults()->setIntegerForKey(2, QStringLiteral("quillon_splitmode"));
    viewWillLayoutSubviews();
    DelayedCall::perform(this, QStringLiteral("layoutBookHeader"), 200,
                         [this] { layoutBookHeader(); });
}

void QlUIDetailViewController::autoSplitCommand()
{
    // m_horizonalSplit keeps its last value here; only the automatic flag and the stored
    // preference change.
    m_autoSplit = true;
    defaults()->setIntegerForKey(0, QStringLiteral("quillon_splitmode"));
    viewWillLayoutSubviews();
    DelayedCall::perform(this, QStringLiteral("layoutBookHeader"), 200,
                         [this] { layoutBookHeader(); });
}

// ---- Dragging a split ----

bool QlUIDetailViewController::beginSplitDrag(QPointF point)
{
    // Index 0 means no drag is running. Splits count from 1 to n - 1, so three views have splits 1
    // and 2.
    m_dragIndex = 0;
    const int n = int(m_views.size());
    if (n < 2)
        return false;
    const double p = m_horizonalSplit ? point.x() : point.y();
    for (int i = 1; i < n; ++i) {
        const double c = splitFromIndex(i);
        // A press within 5 pixels either side of a split grabs it. The distance is kept in
        // m_deltaY, for x as well as y, so the split does not jump to the pointer: grabbed at 403
        // with the split at 400, a later pointer at 453 means 450.
        if (c - 5 <= p && p <= c + 5) {
            m_deltaY = p - c;
            m_dragIndex = i;
            QRectF bar = m_active->view()->geometry();
            if (m_horizonalSplit) {
                // setX moves only the left edge and leaves the right one in place, so the width
                // must be set after it. The bar ends up 6 wide, centred on the split; its length
                // comes from the active view.
                bar.setX(c - 3);
                bar.setWidth(6);
            } else {
                bar.setY(c - 3);
                bar.setHeight(6);
            }
            delete m_draggingLine;
            m_draggingLine = new QWidget(m_root);
            m_draggingLine->setObjectName(QStringLiteral("draggingLine"));
            m_draggingLine->setAttribute(Qt::WA_TransparentForMouseEvents);
            QColor tint = AppDelegate::themeColor(QlTheme::Role::Tint);
            tint.setAlphaF(0.2);
            m_draggingLine->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 3px;").arg(tint.name(QColor::HexArgb)));
            m_draggingLine->setGeometry(bar.toRect());
            m_draggingLine->show();
            m_draggingLine->raise();
            return true;
        }
    }
    return false;
}

void QlUIDetailViewController::moveSplitDrag(QPointF point)
{
    if (m_dragIndex <= 0)
        return;
    // Removes the grab offset so the result is the split's own position. Only the bar moves during
    // the drag; the new shares are stored at once, and endSplitDrag lays the views out with them.
    const double p = (m_horizonalSplit ? point.x() : point.y()) - m_deltaY;
    const DocumentSplit::Drag d =
        DocumentSplit::drag(splitInput(), m_multiviewSettings, m_dragIndex, p);
    if (m_draggingLine) {
        QRect bar = m_draggingLine->geometry();
        if (m_horizonalSplit)
            bar.moveLeft(int(d.position - 3));
        else
            bar.moveTop(int(d.position - 3));
        m_draggingLine->setGeometry(bar);
    }
    m_multiviewSettings = d.shares;
}

void QlUIDetailViewController::endSplitDrag()
{
    if (m_draggingLine) {
        // deleteLater takes effect only back in the event loop, so the bar is hidden first to
        // vanish at once.
        m_draggingLine->hide();
        m_draggingLine->deleteLater();
        m_draggingLine = nullptr;
    }
    // The index is cleared before the layout runs, so the drag already counts as over. Ending
    // without a drag returns here, with no layout and no save.
    const int dragged = m_dragIndex;
    m_dragIndex = 0;
    if (dragged <= 0)
        return;
    layoutDetailView(true);
    saveBookViewStatus();
}

// ---- Popovers ----

void QlUIDetailViewController::dismissPopover()
{
    // Iterates over the addresses of both members so that the reset clears the members themselves.
    // Clearing them at once matters because deletion is deferred, and hasPopover must not see a
    // popover on its way out.
    for (QPointer<QlUIPopoverController> *slot : {&m_popover, &m_popoverTopicSwitch}) {
        if (*slot) {
            (*slot)->dismissPopoverAnimated(false);
            (*slot)->deleteLater();
        }
        *slot = nullptr;
    }
}

bool QlUIDetailViewController::hasPopover() const
{
    // A popover the user closed by pressing outside it no longer counts.
    return (m_popover && m_popover->isPopoverVisible())
           || (m_popoverTopicSwitch && m_popoverTopicSwitch->isPopoverVisible());
}
