// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents of a notebook (switch, manage, reconnect) and the offer to import notes that
// other notebooks hold on newly added documents. Both lists live with the switchers; the pane
// configures and presents them.
#include "QlUIDetailViewController.h"

#include "QlUIZizidozevuController.h"

#include <db/AsyncTaskManager.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopoverWindow.h>
#include <reader/BookViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QAction>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>

// Puts up the lists of a notebook's documents and of importable notes, either as a popover at an
// anchor or as a window-modal sheet. The document entry points all funnel into the five-argument
// popTopicList, which picks the form from its manage flag and reconnect md5. The list makers are
// optional, so a missing one ends the call with false before anything on screen changes.
// m_modalSheet holds the one open sheet and m_popoverTopicSwitch the popover;
// dismissModalViewController, which the Close buttons trigger, takes down both.
Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

// Escape in a sheet, wherever its keyboard is, does what the sheet's Close does.
class EscapeCloses final : public QObject
{
public:
    // Parented to the sheet, so the filter lives as long as the sheet and nobody has to delete it.
    EscapeCloses(QWidget *sheet, QAction *close) : QObject(sheet), m_close(close)
    {
        sheet->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt passes a key that a child widget ignores up to its parents, so Escape reaches this
        // filter from any child that does not accept it. Once the close action is gone the key
        // goes on as usual.
        if (event->type() != QEvent::KeyPress
            || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape || !m_close)
            return false;
        // Closing takes the sheet down: not while it delivers the key.
        QMetaObject::invokeMethod(m_close.data(), &QAction::trigger, Qt::QueuedConnection);
        return true;
    }

private:
    QPointer<QAction> m_close;
};

// Shows a sheet over the window of `anyView`, modal to that window, with the keyboard in it;
// Escape closes it through `close`.
void showSheet(NavigationController *sheet, QSize contentSize, QWidget *anyView, QAction *close)
{
    QWidget *view = sheet->view();
    // The window is 44 taller than the content asked for: 500 x 600 becomes 500 x 644.
    view->resize(contentSize.width(), contentSize.height() + 44);
    new EscapeCloses(view, close);
    PopoverWindow::presentSheet(view, anyView ? anyView->window() : nullptr);
    view->activateWindow();
}

} // namespace

bool QlUIDetailViewController::popTopicList(QWidget *anchor)
{
    return popTopicList(anchor, m_active ? m_active->currTopicId() : QString(), 1, false);
}

bool QlUIDetailViewController::popTopicListManage(QWidget *anchor)
{
    return popTopicList(anchor, m_active ? m_active->currTopicId() : QString(), 1, true);
}

// The md5 picks the form: with one, the list opens as an anchored popover in edit mode and starts
// the reconnect; with an empty one, manage alone decides and the list opens as the sheet.
bool QlUIDetailViewController::popTopicListReconnect(QWidget *anchor, const QString &topicid,
                                                     const QString &md5)
{
    return popTopicList(anchor, topicid, 3, true, md5);
}

bool QlUIDetailViewController::popTopicList(QWidget *anchor, const QString &topicid,
                                            int directions, bool manage,
                                            const QString &reconnectMd5)
{
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    DocumentSwitchList *list = makers.bookSwitch ? makers.bookSwitch() : nullptr;
    if (!list) {
        qCInfo(lcDocumentPane) << "the documents list of a notebook is not available";
        showHud(tr("The list of a notebook's documents is not available in this version."), 2);
        return false;
    }
    closeEditsBeforeList();
    QPointer<QlUIDetailViewController> self(this);
    QWidget *boardView = m_board ? m_board->view() : m_root;
    // Asked for from a dialog over the window (the lost notes' rebind buttons), the list shows
    // in that dialog: the window behind a modal dialog takes no input.
    QWidget *host = boardView;
    if (auto *dialog = anchor ? qobject_cast<QDialog *>(anchor->window()) : nullptr;
        dialog && boardView && dialog != boardView->window())
        host = dialog;
    // The anchor may sit in another widget tree than the host, so its corner goes through global
    // coordinates. Without an anchor or a host the rectangle stays empty.
    const QRect from = anchor && host
                           ? QRect(host->mapFromGlobal(anchor->mapToGlobal(QPoint())), anchor->size())
                           : QRect();
    // A popover still open from an earlier call goes before m_popoverTopicSwitch is given the new
    // one.
    dismissTopicSwitch();
    const bool reconnecting = !reconnectMd5.isEmpty();
    // The second argument is true only for plain switching, neither managing nor reconnecting.
    list->configure(topicid, !manage && !reconnecting);
    auto *close = new QAction(QIcon(QStringLiteral(":/board/images/close.svg")), tr("Close"), list);
    connect(close, &QAction::triggered, this, [self] {
        if (self)
            self->dismissModalViewController();
    });
    list->navigationItem().leftBarItems = {close};

    if (!manage || reconnecting) {
        auto *popover = new QlUIPopoverController(list, 2, this);
        list->setParent(popover);
        // Plain switching grows with the list: 5 documents give 5 * 30 + 110 = 260. Reconnecting
        // uses a fixed height of 500.
        const QSize size(450, reconnecting ? 500 : list->documentCount() * 30 + 110);
        list->setPreferredContentSize(size);
        popover->setPopoverContentSize(size);
        if (reconnecting) {
            list->edit();
            // The reconnect runs later, after the popover has been presented below. The user may
            // have closed it by then, so the list is held weakly and checked first.
            QPointer<DocumentSwitchList> guarded(list);
            AsyncTaskManager::performBlockDelay(
                [guarded, reconnectMd5] {
                    if (guarded)
                        guarded->reconnect(reconnectMd5);
                },
                0.2);
        }
        m_popoverTopicSwitch = popover;
        popover->presentPopoverFromRect(from, host, PopoverArrows::fromInt(directions), true);
        return true;
    }
    dismissModalSheet();
    auto *sheet = new NavigationController(list, this);
    list->setPreferredContentSize(QSize(500, 600));
    list->edit();
    m_modalSheet = sheet;
    showSheet(sheet, list->preferredContentSize(), m_root, close);
    return true;
}

// Returns true only when a sheet was put up. An explicit bookList is taken as it is, even when
// empty; the active view's document stands in only when the value is not a list at all.
bool QlUIDetailViewController::queryImportableNotes(const QVariantMap &info)
{
    QStringList books;
    const QVariant given = info.value(QStringLiteral("bookList"));
    if (given.typeId() == QMetaType::QStringList || given.typeId() == QMetaType::QVariantList) {
        books = given.toStringList();
    } else if (m_active && m_active->isOpen()) {
        books << m_active->currBookMd5Real();
    }
    // A null QString equals an empty one, so this drops every blank identity. With none left there
    // is nothing to ask about.
    books.removeAll(QString());
    if (books.isEmpty())
        return false;
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    ImportableNotesList *list = makers.importableNotes ? makers.importableNotes() : nullptr;
    if (!list) {
        qCInfo(lcDocumentPane) << "importing notes of other notebooks is not available";
        return false;
    }
    int notebooks = 0;
    int referring = 0;
    list->load(books, &notebooks, &referring);
    // The list has been handed to no controller yet, so it is deleted directly. A sheet that is
    // already open stays, because dismissModalSheet is called only once there is something to
    // show.
    if (notebooks + referring <= 0) {
        delete list;
        return false;
    }
    list->navigationItem().title = tr("Import notes of new books from following notebooks");
    QPointer<QlUIDetailViewController> self(this);
    auto *close = new QAction(QIcon(QStringLiteral(":/board/images/close.svg")), tr("Close"), list);
    connect(close, &QAction::triggered, this, [self] {
        if (self)
            self->dismissModalViewController();
    });
    auto *import = new QAction(tr("Import"), list);
    import->setEnabled(false);
    QPointer<ImportableNotesList> guarded(list);
    connect(import, &QAction::triggered, list, [guarded] {
        if (guarded)
            guarded->importNotesFromBoards();
    });
    QPointer<QAction> importAction(import);
    // Import starts disabled and follows the selection from here on, so it cannot be triggered
    // with nothing chosen.
    list->setSelectionChanged([importAction](bool selected) {
        if (importAction)
            importAction->setEnabled(selected);
    });
    list->navigationItem().leftBarItems = {close};
    list->navigationItem().rightBarItems = {import};
    // One 60-high row per notebook of either count: 3 and 2 give 5 * 60 + 44 = 344.
    list->setPreferredContentSize(QSize(440, (notebooks + referring) * 60 + 44));
    dismissModalSheet();
    auto *sheet = new NavigationController(list, this);
    m_modalSheet = sheet;
    showSheet(sheet, list->preferredContentSize(), m_root, close);
    return true;
}

// Close is triggered from inside the sheet, so the sheet is hidden at once but destroyed only when
// control is back in the event loop. The member is cleared first, so a second call finds nothing
// to do.
void QlUIDetailViewController::dismissModalSheet()
{
    if (ViewController *sheet = m_modalSheet.data()) {
        m_modalSheet = nullptr;
        sheet->view()->hide();
        sheet->deleteLater();
    }
}

void QlUIDetailViewController::dismissModalViewController()
{
    dismissModalSheet();
    // A list shown in the switch popover closes with it.
    dismissTopicSwitch();
    post(QStringLiteral("RefreshStatusBarPos"));
}
