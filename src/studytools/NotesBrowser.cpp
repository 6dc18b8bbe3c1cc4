// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotesBrowser.h"
#include <platform/foundation/ProviderSlot.h>

#include "FlashcardsSettingController.h"

#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/NotificationCenter.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace notesbrowser {

namespace {

// Builds the browsing dialog over a board: a filter panel on the left and, on the right, a list
// made by an installed callback, or a label when no list can be had. The callback sits in one
// static object that setNotesListMaker writes and openNotesBrowser reads at each opening, so
// installing it later does not change a dialog already shown.
NotesListMaker &listMaker()
{
    static NotesListMaker maker;
    return maker;
}

QString text(const char *key)
{
    return QCoreApplication::translate("StudyCommands", key);
}

constexpr int kFilterWidth = 320;

} // namespace

void setNotesListMaker(NotesListMaker maker)
{
    listMaker() = std::move(maker);
}

PROVIDER_SLOT("NotesBrowser::setNotesListMaker", [] { return !listMaker(); });

QSize browserSize(const QSize &board)
{
    const int w = board.width(), h = board.height();
    // A zero height would divide by zero below, so a board without an area gives an invalid size.
    if (w <= 0 || h <= 0)
        return {};
    // Taking 100 off the height takes 100 * w / h off the width: 1200 x 800 becomes 1050 x 700.
    return QSize(int(w - 100.0 * w / h), h - 100);
}

QDialog *openNotesBrowser(QlUIZizidozevuController &board)
{
    QWidget *boardView = board.view();
    if (!boardView)
        return nullptr;
    auto *dialog = new QDialog(boardView);
    dialog->setObjectName(QStringLiteral("notesBrowser"));
    // The dialog deletes itself once closed, so a caller must not keep the returned pointer beyond
    // that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(text("Browse notes"));
    auto *layout = new QVBoxLayout(dialog);
    auto *close = new QPushButton(text("Close"), dialog);
    close->setObjectName(QStringLiteral("closeBrowserButton"));
    close->setAccessibleName(text("Close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignLeft);

    auto *split = new QSplitter(Qt::Horizontal, dialog);
    split->setObjectName(QStringLiteral("notesBrowserSplit"));
    split->setChildrenCollapsible(false);
    auto *filter = new FlashcardsSettingController(makeWindowFilterContext(boardView), dialog);
    filter->setSearchBookMarkMode(true);
    filter->setCurrTopic(QString());
    split->addWidget(filter->view());
    // No maker and a maker that returns null both end at the label below.
    QWidget *list = listMaker() ? listMaker()(board.currTopic(), &board, split) : nullptr;
    if (!list) {
        auto *missing = new QLabel(text("The notes list is not available"), split);
        missing->setObjectName(QStringLiteral("notesListNotAvailable"));
        missing->setAlignment(Qt::AlignCenter);
        list = missing;
    }
    split->addWidget(list);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    const QSize size = browserSize(boardView->size());
    dialog->resize(size);
    // A dialog narrower than the filter asks for a list width of 0, not a negative one.
    split->setSizes({kFilterWidth, std::max(0, size.width() - kFilterWidth)});
    dialog->open();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ChangeSearchText"), &board, {{QStringLiteral("searchText"), QString()}});
    return dialog;
}

} // namespace notesbrowser
