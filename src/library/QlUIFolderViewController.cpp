// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIFolderViewController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/GestureRouter.h>
#include <platform/ui/NavigationController.h>
#include <widgets/BadgeView.h>
#include <widgets/FlatLook.h>

#include <QAccessibleWidget>
#include <QAction>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

// A flat colour drawn by the view itself.
class FolderSolidView final : public QWidget
{
public:
    using QWidget::QWidget;
    // Written by folderFill, which also asks for the repaint; setting it alone leaves the old
    // colour on screen.
    QColor color;

protected:
    // Paints with normal blending, so a translucent colour such as the hover tint lets the views
    // beneath show through.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), color); }
};


// Fills a widget in one of two ways: a FolderSolidView paints the colour itself, any other widget,
// such as the table, gets it through its palette. The cast is a dynamic_cast because
// FolderSolidView has no Q_OBJECT for qobject_cast to work with.
void folderFill(QWidget *w, const QColor &c)
{
    if (auto *solid = dynamic_cast<FolderSolidView *>(w)) {
        solid->color = c;
        solid->update();
        return;
    }
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void folderTextColor(QLabel *label, const QColor &c)
{
    const QString sheet = QStringLiteral("QLabel { color: %1; background: transparent; }")
                              .arg(c.name(QColor::HexArgb));
    if (label->styleSheet() != sheet) // a new sheet costs a re-polish
        label->setStyleSheet(sheet);
}
// Folder rows are list items to assistive technology; the current folder reads as selected.
class FolderRowAccessible final : public QAccessibleWidget
{
public:
    explicit FolderRowAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::ListItem)
    {
    }
    // Asks the cell at the time of the call, so the answer follows setCurrentSelect without being
    // stored here.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        if (auto *cell = qobject_cast<FolderCell *>(widget()))
            s.selected = cell->currentSelect();
        return s;
    }
};

// Qt offers each factory the class name and the object. Null means "not mine" and lets Qt go on to
// other factories or its own default.
QAccessibleInterface *folderRowAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("FolderCell") && object && object->isWidgetType())
        return new FolderRowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// Null when there is no application object; refresh and the folding code pass it on to the tree as
// it is.
UserDefaults *folderDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

} // namespace

// ----- Cell -----

FolderCell::FolderCell(QlUIFolderViewController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // The static's initialiser runs once per process, with the first cell, so the factory is not
    // installed again for each row.
    static const bool accessible = [] {
        QAccessible::installFactory(folderRowAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    // Siblings stack in the order they are made: the background comes first and lies at the
    // bottom, the hover tint comes last.
    m_boundBackView = new FolderSolidView(this);
    m_boundBackView->setAttribute(Qt::WA_TransparentForMouseEvents);
    folderFill(m_boundBackView, AppDelegate::themeColor(QlTheme::Role::BookPage));
    m_levelBtn = new QPushButton(this);
    m_levelBtn->setFlat(true);
    // Without this a click on the fold button would take the keyboard focus away from the table.
    m_levelBtn->setFocusPolicy(Qt::NoFocus);
    m_levelBtn->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_levelBtn->setAccessibleName(tr("Open or close"));
    connect(m_levelBtn, &QPushButton::clicked, this, [this] { levelClick(); });
    m_levelPoint = new QLabel(this);
    // The sign lies over m_levelBtn, so the mouse has to pass through it for the button to be
    // clicked.
    m_levelPoint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_levelPoint->setAlignment(Qt::AlignCenter);
    m_levelPoint->setGeometry(12, 10, 24, 24);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText); // folder names come from the disk
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = FlatLook::systemFont(14);
    m_title->setFont(f);
    m_focusBackView = new FolderSolidView(this);
    m_focusBackView->setAttribute(Qt::WA_TransparentForMouseEvents);
    QColor hover = AppDelegate::themeColor(QlTheme::Role::DarkBookHeader);
    hover.setAlphaF(0.05);
    folderFill(m_focusBackView, hover);
    m_focusBackView->hide();
}

// Fills the cell for a row. Cells are reused, so everything a former row may have left is set
// again, and a null row gives a blank cell. browse is false while choosing where to move to, which
// leaves out the count badge and hides the background.
void FolderCell::setInfoDic(FolderRow *row, bool browse)
{
    m_row = row;
    // The badge gets its text when built, so the old one goes and a new one is made if needed. On
    // a fresh cell this deletes null, which does nothing.
    delete m_badge.data();
    m_title->setText(row ? row->title : QString());
    setAccessibleName(row ? row->title : QString());
    folderTextColor(m_title, AppDelegate::themeColor(QlTheme::Role::Text));
    if (row && browse) {
        const QString text = QString::number(row->shownCount());
        QColor textColor = AppDelegate::themeColor(QlTheme::Role::Text);
        textColor.setAlphaF(0.4);
        // The factor is 0.8 up to five characters, then shrinks with length: six give about 0.67,
        // eight give 0.5. As 4.0 / 5 is also 0.8, there is no jump between the two cases.
        m_badge = new BadgeView(text, textColor, AppDelegate::themeColor(QlTheme::Role::Background),
                                false, QColor(Qt::white), text.size() < 6 ? 0.8 : 4.0 / text.size(),
                                false, this);
        m_badge->setBadgeBorder(false);
        m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_badge->setAccessibleName(tr("%n document(s)", nullptr, row->shownCount()));
        m_badge->show();
    }
    QFont f = m_levelPoint->font();
    if (row && row->childCount > 0) {
        // layoutViews reads this text back to place the sign, comparing it with "-". Changing the
        // sign here means changing it there as well.
        m_levelPoint->setText(row->branchClose ? QStringLiteral("+") : QStringLiteral("-"));
        f = FlatLook::systemFont(row->branchClose ? 24 : 32);
        m_levelBtn->setEnabled(true);
        m_levelBtn->setAccessibleName(row->branchClose ? tr("Open") : tr("Close"));
    } else {
        m_levelPoint->setText(QStringLiteral("\u00b7"));
        f = FlatLook::systemFont(24);
        // Nothing to fold here, so the button is switched off and levelClick is not reached from
        // it.
        m_levelBtn->setEnabled(false);
        m_levelBtn->setAccessibleName(tr("No sub-folders"));
    }
    m_levelPoint->setFont(f);
    folderTextColor(m_levelPoint, AppDelegate::themeColor(QlTheme::Role::Text));
    m_boundBackView->setVisible(browse);
    // A reused cell may still carry the tint from the row it showed before.
    m_focusBackView->hide();
    // Comes last because it depends on the row's level, the sign's text and whether there is a
    // badge.
    layoutViews();
}

// Sets the look of the folder being browsed. It recolours the background but leaves its visibility
// to setInfoDic, so while moving, when that is hidden, no highlight appears from here.
void FolderCell::setCurrentSelect(bool on)
{
    m_currentSelect = on;
    folderFill(m_boundBackView,
               AppDelegate::themeColor(on ? QlTheme::Role::Tint : QlTheme::Role::BookPage));
    folderTextColor(m_title,
                    AppDelegate::themeColor(on ? QlTheme::Role::BookPage : QlTheme::Role::Text));
}

// Has to follow setInfoDic and setCurrentSelect, as rowWidget does: the first sets the visibility
// of the same background, the second its colour, and either would undo this if it came later.
void FolderCell::setChosen(bool on)
{
    // The destination of a move: the list's own selection look over the hidden background.
    folderFill(m_boundBackView, QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::BookPage),
                                               AppDelegate::themeColor(QlTheme::Role::Text), 0.9));
    m_boundBackView->setVisible(on);
}

void FolderCell::levelClick()
{
    if (m_controller && m_row)
        m_controller->expandOrCollapseTOCEntry(m_row);
}

// Places the children by nesting level, 20 points a step. In a 300 by 40 cell at level 2 the title
// starts at 80 and is 170 wide, the sign sits at 50 and the fold button is 74 wide. The title ends
// at w - 50 at any level, leaving 10 points before the badge.
void FolderCell::layoutViews()
{
    const int level = m_row ? m_row->level : 0;
    const int w = width();
    const int h = height();
    m_boundBackView->setGeometry(rect());
    // Deep levels can use up the width: at 300 points, level 11 would give -10, which is held at
    // 0.
    m_title->setGeometry(20 * level + 40, 5, std::max(0, w - 20 * level - 90), h - 10);
    const bool open = m_levelPoint->text() == QLatin1String("-");
    // Measured from the title, so the title must be placed first. The minus is set in a larger
    // font than the plus, and starts 5 points higher.
    m_levelPoint->setGeometry(m_title->x() - 30, open ? 0 : 5, 24, 24);
    // Reaches from the left edge to the end of the sign, so the whole indent works as the target
    // for folding.
    m_levelBtn->setGeometry(0, 0, m_levelPoint->x() + m_levelPoint->width(), h);
    if (m_badge)
        m_badge->setGeometry(w - 40, 4, 32, 32);
    m_focusBackView->setGeometry(rect());
}

void FolderCell::enterEvent(QEnterEvent *)
{
    m_focusBackView->show();
    // The badge is made after the tint and would otherwise lie above it.
    m_focusBackView->raise();
}

void FolderCell::leaveEvent(QEvent *)
{
    m_focusBackView->hide();
}

// ----- Controller -----

QlUIFolderViewController::QlUIFolderViewController(QObject *parent)
    : ViewController(parent)
{
    m_moveAction = new QAction(tr("Move to"), this);
    // Stays off until selectRow has found a destination that can take the files.
    m_moveAction->setEnabled(false);
    connect(m_moveAction, &QAction::triggered, this, [this] { moveTo(); });
    // Kept as a function and asked again by each root() call, so a changed document path is picked
    // up.
    m_studyPath = [] {
        AppDelegate *app = AppDelegate::sharedInstance();
        return app ? app->documentPath() : QString();
    };
    m_tool = QlModelTool::globalInstance().get();
    // Cancelling and confirming an empty name both come back as an empty string, which
    // createFolder takes as "do nothing".
    m_askName = [this]() -> QString {
        bool ok = false;
        const QString text = QInputDialog::getText(m_table, tr("New Folder"),
                                                   tr("Input folder name"), QLineEdit::Normal,
                                                   QString(), &ok);
        return ok ? text : QString();
    };
}

// The table asks this object for its rows. Detaching it first keeps a table that is still alive
// from calling a source that has gone.
QlUIFolderViewController::~QlUIFolderViewController()
{
    if (m_table)
        m_table->setSource(nullptr);
}

// Builds the table with this controller as its source. With row reuse on, rowWidget is handed old
// cells to refill, which is why setInfoDic resets a cell completely.
void QlUIFolderViewController::loadView()
{
    auto *table = new VirtualTableView;
    table->setObjectName(QStringLiteral("folderTree"));
    table->setAccessibleName(tr("Folders"));
    table->setReusesRows(true);
    table->setSource(this);
    connect(table, &VirtualTableView::didSelectRow, this,
            [this](TableIndex index) { selectRow(index.row); });
    m_table = table;
    m_dTapG = new TapGestureRecognizer;
    m_dTapG->setNumberOfTapsRequired(2);
    // Only a move is worth a double tap; in browse mode one click already chooses.
    m_dTapG->setShouldBegin([this](GestureRecognizer *) { return moveMode(); });
    connect(m_dTapG, &GestureRecognizer::triggered, this, [this] {
        // The recogniser sits on the viewport, so the location is in viewport coordinates. Acting
        // on Ended alone keeps its other states from starting a move.
        if (m_dTapG->state() == GestureRecognizer::State::Ended && m_table)
            doubleTapRow(m_table->indexAt(m_dTapG->locationInView().toPoint()).row);
    });
    GestureRouter::routerForView(table->viewport())->addGestureRecognizer(m_dTapG);
    setView(table);
}

// Takes up the current theme colour and resets the bar. In move mode each showing starts without a
// destination, so one picked earlier cannot be used by accident.
void QlUIFolderViewController::viewWillAppear(bool)
{
    folderFill(view(), AppDelegate::themeColor(QlTheme::Role::BookPage));
    // Cleared before adding, or the move action would be listed once more with every showing.
    navigationItem().rightBarItems.clear();
    if (moveMode()) {
        navigationItem().rightBarItems << m_moveAction;
        m_moveAction->setEnabled(false);
        m_destFolder.clear();
    }
    // The bar was filled before the tree came on screen.
    if (NavigationController *navigation = navigationController())
        navigation->refreshNavigationBar();
}

// Wraps the controller in a new navigation and then becomes its child, so the navigation owns it
// from here on and deletes it along with itself.
NavigationController *QlUIFolderViewController::inNavigation()
{
    auto *navigation = new NavigationController(this);
    setParent(navigation);
    return navigation;
}

QString QlUIFolderViewController::root() const
{
    return m_studyPath ? m_studyPath() : QString();
}

// Observers can filter by sender. m_notifyObject stands in as the sender when there is one,
// otherwise the controller itself.
void QlUIFolderViewController::post(const QString &name, const QVariantMap &info)
{
    QObject *object = m_notifyObject ? m_notifyObject.data() : this;
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Rebuilds the tree and scrolls to the folder that matters: the one holding the first file to be
// moved, or the one being browsed.
void QlUIFolderViewController::refresh()
{
    // Called for its effect: loadView sets m_table, which is used below.
    view();
    // Null means there is nothing to scroll to, while an empty string is a real path, the root.
    // The two must not be merged.
    QString show;
    if (moveMode()) {
        const QString first = m_sourceFiles.first();
        const qsizetype slash = first.lastIndexOf(QLatin1Char('/'));
        // "a/b/c.pdf" gives "a/b"; "c.pdf" has no slash and gives the root. The literal is there
        // because a default QString would be null and skip the scrolling.
        show = slash < 0 ? QStringLiteral("") : first.left(slash);
    } else if (currentTag() == QLatin1String("$$$Folders") && m_tool) {
        show = m_tool->currentFolder();
    }
    m_tree.refresh(root(), tr("Root"), folderDefaults(), show);
    // Cells hold pointers to the tree's rows, so they are refilled right after the tree has been
    // refreshed.
    m_table->reloadData();
    if (!show.isNull()) {
        if (FolderRow *row = m_tree.rowWithPath(show)) {
            const qsizetype at = m_tree.toc().indexOf(row);
            // toc() has the rows the table lists. A folder that is in the tree but not listed
            // gives -1 and is not scrolled to.
            if (at >= 0)
                m_table->scrollToRow({0, int(at)}, VirtualTableView::ScrollPosition::Middle);
        }
    }
}

// Supplies the cell for a row, refilling the one handed back by the table or making a new one. An
// index past the end of the list gives a blank cell.
QWidget *QlUIFolderViewController::rowWidget(VirtualTableView *, TableIndex index, QWidget *reused)
{
    auto *cell = qobject_cast<FolderCell *>(reused);
    if (!cell)
        cell = new FolderCell(this);
    // The width must be set before setInfoDic, whose layout step reads it. 300 stands in while
    // there is no table.
    cell->resize(m_table ? m_table->viewport()->width() : 300, 40);
    FolderRow *row = index.row < m_tree.toc().size() ? m_tree.toc().at(index.row) : nullptr;
    cell->setInfoDic(row, !moveMode());
    const bool current = !moveMode() && row && currentTag() == QLatin1String("$$$Folders")
                         && m_tool && row->path == m_tool->currentFolder();
    cell->setCurrentSelect(current);
    // The null test is needed because Qt treats a null and an empty string as equal: without it a
    // row with an empty path would look chosen before any choice was made.
    if (moveMode())
        cell->setChosen(row && !m_destFolder.isNull() && row->path == m_destFolder);
    return cell;
}

// Folds or unfolds in the tree first, then tells the table what changed, since the table fetches
// its cells from the changed list. A negative fold.row names no single place, so the whole table
// is reloaded.
void QlUIFolderViewController::expandOrCollapseTOCEntry(FolderRow *row)
{
    const FolderTree::Fold fold = m_tree.expandOrCollapse(row, folderDefaults());
    if (fold.row < 0 || !m_table) {
        if (m_table)
            m_table->reloadData();
        return;
    }
    QList<TableIndex> rows;
    // The affected rows directly follow the folded one: row 3 with a delta of 2 inserts rows 4 and
    // 5, with -2 it deletes them.
    for (int k = 1; k <= std::abs(fold.delta); ++k)
        rows << TableIndex{0, fold.row + k};
    if (fold.delta < 0)
        m_table->deleteRows(rows);
    else if (fold.delta > 0)
        m_table->insertRows(rows);
    // Redraws the folder's own row for its new sign. Its index still holds, as the rows added or
    // removed are all below it.
    m_table->reloadRows({{0, fold.row}});
}

// While browsing, a click makes the folder current; while moving, it picks the destination. An
// index outside the list changes nothing.
void QlUIFolderViewController::selectRow(int index)
{
    if (index < 0 || index >= m_tree.toc().size())
        return;
    FolderRow *row = m_tree.toc().at(index);
    if (!moveMode()) {
        // The tag is switched before the folder is set and the table reloaded, because rowWidget
        // highlights the current folder under this tag alone.
        if (currentTag() != QLatin1String("$$$Folders"))
            post(QStringLiteral("SwitchTag"), {{QStringLiteral("folders"), true}});
        if (m_tool)
            m_tool->setCurrentFolder(row->path);
        m_table->reloadData();
        post(QStringLiteral("RefreshHomeWebView"));
        if (m_closePopover)
            m_closePopover();
        return;
    }
    // Null means the files cannot go there. It is stored all the same, which clears an earlier
    // choice and turns the action off; an empty string is a valid destination.
    const QString dest = FolderTree::destinationFor(m_sourceFiles, row->path);
    m_destFolder = dest;
    m_moveAction->setEnabled(!dest.isNull());
    m_table->reloadData();
}

// For a row in the list, selectRow works out the destination afresh, and the action's enabled
// state then tells whether that row was accepted.
void QlUIFolderViewController::doubleTapRow(int row)
{
    if (!moveMode())
        return;
    selectRow(row);
    if (m_moveAction->isEnabled())
        moveTo();
}

// Runs the move and announces the outcome. The popover closes first, before any question about a
// name conflict can come up.
void QlUIFolderViewController::moveTo()
{
    if (m_closePopover)
        m_closePopover();
    if (m_destFolder.isNull() || !moveMode())
        return;
    FolderMover mover(m_tool, root());
    mover.setAskConflict([](const QString &name) {
        AppDelegate *app = AppDelegate::sharedInstance();
        AppPrompts *prompts = app ? app->prompts() : nullptr;
        // With nobody to ask, the item is skipped and so stays where it was.
        if (!prompts)
            return FolderMover::Conflict::Skip;
        AlertRequest ask;
        ask.message = tr("\"%1\" already exists in this folder.").arg(name);
        ask.informative = tr("Keep both (the moved item takes a new name) or skip it.");
        ask.buttons = {tr("Keep Both"), tr("Skip")};
        // The result is the position in ask.buttons, so 0 is "Keep Both" and any other answer
        // skips. Reordering the buttons means changing this test.
        return prompts->runAlert(ask) == 0 ? FolderMover::Conflict::KeepBoth
                                           : FolderMover::Conflict::Skip;
    });
    m_lastMove = mover.move(m_sourceFiles, m_destFolder);
    // The mover decides which notice is due: the shelf is filled again when it asks for that,
    // otherwise a refresh of the view is enough.
    if (m_lastMove.repopulate)
        post(QStringLiteral("PopulateShelf"), {{QStringLiteral("nodelay"), true}});
    else
        post(QStringLiteral("RefreshHomeWebView"), {{QStringLiteral("delay"), 0}});
}

// Makes a folder inside the one being browsed. Under another tag there is no such folder, so it
// switches to the folders and starts from the root.
void QlUIFolderViewController::createFolder()
{
    if (currentTag() != QLatin1String("$$$Folders")) {
        post(QStringLiteral("SwitchTag"), {{QStringLiteral("folders"), true}});
        if (m_tool)
            m_tool->setCurrentFolder(QStringLiteral(""));
    }
    const QString typed = m_askName ? m_askName() : QString();
    if (typed.isEmpty())
        return; // cancelled
    // Cleaning may leave nothing of the typed name; the test below then keeps a folder from being
    // made.
    const QString name = FolderTree::cleanFolderName(typed);
    const QString current = m_tool ? m_tool->currentFolder() : QString();
    const QString parent = FolderTree::resolveFolderInside(root(), current);
    // An empty parent must not get to QDir, which would take it as the process's working
    // directory. mkpath also succeeds when the folder is already there, so a repeated name is no
    // error.
    if (!name.isEmpty() && !parent.isEmpty())
        QDir(parent).mkpath(name);
    // Gives the new folder its row in the tree before the home view is told to refresh.
    refresh();
    post(QStringLiteral("RefreshHomeWebView"));
}
