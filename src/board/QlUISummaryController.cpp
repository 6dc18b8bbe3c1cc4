// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUISummaryController.h"

#include "BoardSettings.h"
#include "QlUIDetailViewController.h"
#include "QlUIZizidozevuController.h"

#include <app/ui/QlSearchGridView.h>
#include <app/ui/QlUIView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/QlWidgetHost.h>

#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

#include <algorithm>

// Gathers a detail pane's contents list, search list, search field and progress bar into one
// container and positions them by hand instead of through a Qt layout. The widgets are taken from
// the pane in the constructor and moved into the container by loadView, and viewDidLoad then adds
// the Done and OCR buttons. After that, each resize or show of the container runs
// viewWillLayoutSubviews, which works out the geometry afresh from whether the field is hidden and
// where the container sits in the widget tree. The OCR choice is kept in the board settings, while
// closing a search is passed on to the study board.
const QString QlUISummaryController::kDisableOcrKey = QStringLiteral("quillon_disableocrinsearch");

namespace {

constexpr int kRowHeight = 44;
constexpr int kButtonWidth = 50;

// Takes a pointer to a getter so that one null check serves every host colour; the fallback
// applies only while there is no shared host.
QColor hostColour(QColor (QlWidgetHost::*colour)() const, const QColor &fallback)
{
    QlWidgetHost *host = QlWidgetHost::shared();
    return host ? (host->*colour)() : fallback;
}

// Averages each channel, alpha included, in whole numbers: opaque white and black give 127, 127,
// 127 with alpha 255.
QColor halfway(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2,
                  (a.alpha() + b.alpha()) / 2);
}

// The pressed and selected look: a rounded rectangle a tenth of the width in from the sides
// and a fifth of the height from top and bottom.
QImage roundedBackground(const QSize &size, const QColor &fill)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the area outside the rounded rectangle must be
    // cleared first.
    image.fill(Qt::transparent);
    // For the 50 by 44 OCR button this is a 40 by 26.4 rectangle at (5, 8.8), with a corner radius
    // of 2.64.
    const QRectF inner(size.width() / 10.0, size.height() / 5.0, size.width() * 0.8,
                       size.height() * 0.6);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double radius = inner.height() / 10.0;
    path.addRoundedRect(inner, radius, radius);
    p.fillPath(path, fill);
    return image;
}

// Leaves the Selected state alone, so a button that can be selected needs that colour set
// separately, as viewDidLoad does for OCR.
void setStateColours(Button *button)
{
    const QColor tint = hostColour(&QlWidgetHost::defaultTintColor, QColor(0, 122, 255));
    button->setTitleColor(tint, Button::State::Normal);
    button->setTitleColor(hostColour(&QlWidgetHost::defaultDisableColor, Qt::gray),
                          Button::State::Disabled);
    button->setTitleColor(halfway(hostColour(&QlWidgetHost::defaultTintColorForSelected, Qt::white),
                                  hostColour(&QlWidgetHost::defaultHighlightBlendColor, Qt::black)),
                          Button::State::Highlighted);
}

QFont boldFont()
{
    QFont font;
    font.setPixelSize(14);
    font.setBold(true);
    return font;
}

} // namespace

QlUISummaryView::QlUISummaryView(QWidget *parent)
    : QWidget(parent)
    , m_contentsLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("summaryContainer"));
    m_contentsLabel->hide();
}

void QlUISummaryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

// Showing a widget whose size has not changed need not send a resize event, so the signal is
// repeated here to bring the layout up to date.
void QlUISummaryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emit resized();
}

// The pane is dereferenced at once and must not be null. No view is created yet; the borrowed
// widgets stay where they are until loadView.
QlUISummaryController::QlUISummaryController(QlUIDetailViewController *pane)
    : ViewController(pane)
    , m_pane(pane)
{
    QlUIView *panel = pane->fSkUIView();
    m_summaryTable = pane->contentsTable();
    m_searchTable = panel->fSearchTableView();
    m_searchBar = pane->searchBar();
    m_progress = panel->fProgress();
}

QlUISummaryController::~QlUISummaryController() = default;

void QlUISummaryController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("summaryView"));
    view->setAccessibleName(tr("Contents"));
    view->setAutoFillBackground(true);
    setView(view);

    // The pane's tabs sit in a title row of their own above the container.
    m_titleView = new QWidget(view);
    m_titleView->setObjectName(QStringLiteral("summaryTitleView"));
    m_summaryView = new QlUISummaryView(view);
    connect(m_summaryView, &QlUISummaryView::resized, this, [this] { viewWillLayoutSubviews(); });

    // Reparenting makes the container the Qt owner of these widgets and makes their coordinates
    // relative to it, which the layout arithmetic relies on.
    m_summaryTable->setParent(m_summaryView);
    m_searchTable->setParent(m_summaryView);
    m_searchBar->setParent(m_summaryView);
    m_progress->setParent(m_summaryView);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(tr("Search progress"));

    auto *skim = new Button(m_summaryView);
    skim->setObjectName(QStringLiteral("summarySkimButton"));
    skim->setAccessibleName(tr("Skim"));
    skim->setGeometry(0, 0, kRowHeight, kRowHeight);
    // The lambda holds a QPointer, which turns null when the pane is destroyed, so a later click
    // does nothing.
    QPointer<QlUIDetailViewController> pane = m_pane;
    connect(skim, &QAbstractButton::clicked, this, [pane] {
        if (pane)
            pane->skimBook();
    });
    // Nothing shows it: skimming is one of the pane's own contents modes.
    skim->hide();
    m_skimBtn = skim;
}

void QlUISummaryController::viewDidLoad()
{
    auto *done = new Button(m_summaryView);
    done->setObjectName(QStringLiteral("summaryDoneButton"));
    done->setAccessibleName(tr("Done"));
    done->setTitle(tr("Done"));
    done->setTitleFont(boldFont());
    done->setContentEdgeInsets(QMarginsF(0, 0, 10, 0));
    connect(done, &QAbstractButton::clicked, this, [this] { doneSearch(); });
    // Stays hidden until a layout pass finds the container inside the docked search.
    done->hide();
    m_closeSearchButton = done;

    auto *ocr = new Button(m_summaryView);
    ocr->setObjectName(QStringLiteral("summaryOcrButton"));
    ocr->setAccessibleName(tr("OCR"));
    ocr->setAccessibleDescription(tr("Search recognised text too"));
    ocr->setTitle(tr("OCR"));
    ocr->setTitleFont(boldFont());
    // The size has to be set before the background is drawn below, because the image is made to
    // match it.
    ocr->resize(kButtonWidth, kRowHeight);
    setStateColours(ocr);
    ocr->setTitleColor(hostColour(&QlWidgetHost::defaultNotebookColor, QColor(255, 149, 0)),
                       Button::State::Selected);
    const QImage pressed =
        roundedBackground(ocr->size(), hostColour(&QlWidgetHost::defaultTintColorForSelected,
                                                  QColor(220, 220, 220)));
    ocr->setBackgroundImage(pressed, Button::State::Highlighted);
    ocr->setBackgroundImage(pressed, Button::State::Selected);
    // The setting records that OCR is disabled, so the button shows its inverse.
    ocr->setSelected(!boardsettings::defaults()->boolForKey(kDisableOcrKey));
    connect(ocr, &QAbstractButton::clicked, this, [this] { ocrSearch(); });
    m_ocrButton = ocr;
}

// Runs on every layout pass, so changed host colours are picked up at the next one. The palette's
// Window colour shows because loadView turned on background filling.
void QlUISummaryController::applyDoneColours()
{
    if (m_closeSearchButton)
        setStateColours(m_closeSearchButton);
    QPalette pal = view()->palette();
    pal.setColor(QPalette::Window, hostColour(&QlWidgetHost::defaultBookPageColor, Qt::white));
    view()->setPalette(pal);
}

// True only when the container lies inside the search controller's view and that view shares a
// parent with the board's view.
bool QlUISummaryController::inDockedDocumentSearch() const
{
    QlUIZizidozevuController *board = m_pane ? m_pane->studyBoard() : nullptr;
    NoteQuickSearchController *search = board ? board->searchBooksController(false) : nullptr;
    if (!search || !search->isViewLoaded() || !board->view())
        return false;
    QWidget *searchView = search->view();
    return searchView->isAncestorOf(m_summaryView)
           && searchView->parentWidget() == board->view()->parentWidget();
}

void QlUISummaryController::updateExpandItem()
{
    QlUIZizidozevuController *board = m_pane ? m_pane->studyBoard() : nullptr;
    QWidget *boardView = board ? board->view() : nullptr;
    QWidget *root = boardView ? boardView->parentWidget() : nullptr;
    if (!root)
        return;
    // The navigation container placed directly in the root view: the root's summary panel.
    QWidget *container = view()->parentWidget();
    // Climbs to the ancestor directly under the root, or ends at null when this view is not below
    // that root.
    while (container && container->parentWidget() != root)
        container = container->parentWidget();
    if (!container || container->objectName() != QLatin1String("summaryPanel"))
        return;
    auto *item = container->findChild<QAbstractButton *>(QStringLiteral("summaryExpand"));
    if (!item)
        return;
    // The container's geometry is relative to the root, so the board's rectangle is mapped there
    // too. The match must be exact: one pixel of difference counts as not covering.
    const QRect boardInRoot(boardView->mapTo(root, QPoint()), boardView->size());
    const bool covers = container->geometry() == boardInRoot;
    item->setText(covers ? QStringLiteral("\u2921") : QStringLiteral("\u2922"));
    item->setAccessibleName(covers ? tr("Collapse the summary") : tr("Expand the summary"));
}

// Must follow viewDidLoad, whose buttons it places. The row is filled from the right: with a width
// of 400 and a Done button of 60, Done starts at 340, OCR at 290, and the field spans 276 pixels
// from x = 10.
void QlUISummaryController::viewWillLayoutSubviews()
{
    if (!isViewLoaded() || !m_summaryView)
        return;
    applyDoneColours();
    m_searchTable->update();
    updateExpandItem();

    const int w = m_summaryView->width();
    const int h = m_summaryView->height();
    // isHidden reports the field's own state, so a parent that is not yet on screen does not make
    // the field count as absent.
    const bool searchShown = !m_searchBar->isHidden();
    QRect row(0, 0, w, kRowHeight);
    if (inDockedDocumentSearch()) {
        // Wide enough for its title in this font, which runs wider than the row's usual 50
        // points: else "Done" is cut to "Do…".
        const int done = std::max(kButtonWidth, m_closeSearchButton->sizeHint().width() + 4);
        row.setWidth(row.width() - done);
        m_closeSearchButton->setGeometry(w - done, 0, done, kRowHeight);
        m_closeSearchButton->show();
        m_closeSearchButton->raise();
    } else {
        m_closeSearchButton->hide();
    }
    row.setWidth(row.width() - kButtonWidth);
    // The field keeps a small margin inside its row so it lines up with the bars beside it.
    m_searchBar->setGeometry(row.adjusted(10, 6, -4, -6));
    // QRect::right() is left + width - 1, hence the added 1 to start just past the row.
    m_ocrButton->setGeometry(row.right() + 1, 0, kButtonWidth, kRowHeight);
    m_ocrButton->setVisible(searchShown);
    m_skimBtn->move(w - kRowHeight, 0);

    // Without the field the lists take its row too.
    const int top = searchShown ? kRowHeight : 0;
    // Clamped because a container shorter than the row would give a negative height: 30 - 44
    // becomes 0.
    const QRect lists(0, top, w, std::max(0, h - top));
    // Both lists get the same rectangle; which of them is showing is not decided here.
    m_summaryTable->setGeometry(lists);
    m_searchTable->setGeometry(lists);
    // A two-pixel strip along the bottom of the search row, at y = 42, or at y = 0 without the
    // field. It overlaps its neighbours, so it is raised above them.
    m_progress->setGeometry(0, std::max(0, top - 2), w, 2);
    m_progress->raise();
}

void QlUISummaryController::doneSearch()
{
    QlUIZizidozevuController *board = m_pane ? m_pane->studyBoard() : nullptr;
    if (board)
        board->closeSearchBooks();
}

void QlUISummaryController::ocrSearch()
{
    UserDefaults *defaults = boardsettings::defaults();
    // Read before the write, since the button and the message both depend on the old value. If the
    // key was true, false is stored, the button becomes selected and the message says ON.
    const bool wasDisabled = defaults->boolForKey(kDisableOcrKey);
    defaults->setBoolForKey(!wasDisabled, kDisableOcrKey);
    // Recognised text is on now exactly when it was off before.
    if (m_ocrButton)
        m_ocrButton->setSelected(wasDisabled);
    // Mapped to window coordinates, so the receiver needs no knowledge of this view's parents.
    const QRect frame(view()->mapTo(view()->window(), QPoint()), view()->size());
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), this,
        {{QStringLiteral("message"), wasDisabled ? tr("OCR in search ON") : tr("OCR in search OFF")},
         {QStringLiteral("duration"), 1.5},
         {QStringLiteral("frame"), QRectF(frame)}});
}

// Refuses every key and leaves the output flag untouched, which is why keyDown has nothing to do.
bool QlUISummaryController::canProcessKeyDown(const QString &, int, bool *)
{
    return false;
}

void QlUISummaryController::keyDown(const QString &, int) {}
