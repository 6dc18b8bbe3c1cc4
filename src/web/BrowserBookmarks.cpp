// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BrowserBookmarks.h"

#include <platform/ui/ClearButton.h>
#include <app/AppDelegate.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Keeps the browser's bookmarks as one archived list in the user defaults and provides the screens
// that add, list and edit them. The add and list screens read the whole list when their view
// loads, work on it in memory and write the whole list back. Records are shared pointers, so the
// edit screen changes the very record the list screen holds, and the list screen does the storing.
// Screens report back through the onBack, onOpen and onDismiss callbacks, which their owner sets.
const QString kKey = QStringLiteral("bookmarks");
// The tag store() writes into each entry and read() demands; changing it would make bookmarks
// already stored unreadable.
const QString kClass = QStringLiteral("BookmarkObject");

UserDefaults *bookmarkDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    // The application's own defaults come first, and they may be null, which is why read() and
    // store() both check the result.
    return app ? app->defaults() : UserDefaults::standardUserDefaults();
}

QPushButton *smallButton(QWidget *parent, const QString &title)
{
    auto *b = new QPushButton(title, parent);
    b->setAccessibleName(title);
    // Inside a QDialog, push buttons are auto-default, and Return in a text field could then click
    // Cancel or Back as well as run the field's own handler.
    b->setAutoDefault(false);
    return b;
}

} // namespace

namespace browserbookmarks {

// Missing, empty or undecodable data and a value that isn't a list all give an empty list, so
// callers need no error path.
BookmarkList read()
{
    BookmarkList list;
    UserDefaults *d = bookmarkDefaults();
    if (!d)
        return list;
    const QByteArray bytes = d->dataForKey(kKey);
    if (bytes.isEmpty())
        return list;
    const Result<QVariant> decoded = Archive::decode(bytes);
    if (!decoded)
        return list;
    for (const QVariant &entry : decoded.value().toList()) {
        const QVariantMap m = entry.toMap();
        // Entries without the expected tag are dropped, and the next store() of this list writes
        // the data without them.
        if (m.value(QStringLiteral("$class")).toString() != kClass)
            continue;
        auto b = std::make_shared<BookmarkObject>();
        b->name = m.value(QStringLiteral("name")).toString();
        const QString url = m.value(QStringLiteral("url")).toString();
        if (!url.isEmpty())
            b->url = QUrl(url);
        list.append(b);
    }
    return list;
}

void store(const BookmarkList &list)
{
    UserDefaults *d = bookmarkDefaults();
    if (!d)
        return;
    QVariantList entries;
    for (const auto &b : list) {
        QVariantMap m{{QStringLiteral("$class"), kClass}};
        // A null name is left out and an empty one is kept; on reading, an absent name becomes
        // null again, so the difference survives.
        if (!b->name.isNull())
            m.insert(QStringLiteral("name"), b->name);
        // A record without a valid address is still stored, just without the key, and read() gives
        // it back with an empty address.
        if (b->url.isValid())
            m.insert(QStringLiteral("url"), b->url.toString());
        entries.append(m);
    }
    d->setObjectForKey(Archive::encode(entries), kKey);
    d->synchronize();
}

} // namespace browserbookmarks

AddBookmarkViewController::AddBookmarkViewController(QObject *parent) : ViewController(parent)
{
    setTitle(tr("Add Bookmark"));
}

// Call this before the view loads: loadView() copies the name and address into its widgets, and a
// later call would not update them.
void AddBookmarkViewController::setBookmarkUrl(const QString &name, const QUrl &url)
{
    m_bookmark = {name, url};
}

void AddBookmarkViewController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("addBookmark"));
    root->setAccessibleName(tr("Add Bookmark"));
    auto *layout = new QVBoxLayout(root);
    auto *bar = new QHBoxLayout;
    QPushButton *cancel = smallButton(root, tr("Cancel"));
    QPushButton *save = smallButton(root, tr("Save"));
    auto *title = new QLabel(tr("Add Bookmark"), root);
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(cancel);
    bar->addWidget(title, 1);
    bar->addWidget(save);
    layout->addLayout(bar);
    m_name = new QLineEdit(m_bookmark.name, root);
    m_name->setAccessibleName(tr("Name"));
    enableClearButton(m_name);
    QPalette p = m_name->palette();
    p.setColor(QPalette::Text, QColor(50, 79, 133));
    m_name->setPalette(p);
    m_url = new QLabel(m_bookmark.url.toString(), root);
    m_url->setStyleSheet(QStringLiteral("color: rgb(165,165,165);"));
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_name);
    layout->addWidget(m_url);
    layout->addStretch();
    connect(cancel, &QPushButton::clicked, this, [this] { cancelAction(); });
    connect(save, &QPushButton::clicked, this, [this] { saveAction(); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { saveAction(); });
    // saveAction() searches this list for duplicates, extends it and writes it back.
    m_list = browserbookmarks::read();
    setView(root);
    // Focus waits for the next turn of the event loop, when the view has been handed over. Using
    // the field as context drops the call if the field is destroyed first.
    QTimer::singleShot(0, m_name, [n = m_name] { n->setFocus(); });
}

void AddBookmarkViewController::saveAction()
{
    // The Save button and the Return key both lead here; the flag lets just the first of them
    // store and dismiss.
    if (m_saved)
        return;
    m_saved = true;
    // Addresses are compared as text. If the list already holds the address, the old record keeps
    // its name, the newly typed name is dropped, and the screen still closes as after a save.
    bool known = false;
    for (const auto &b : m_list)
        if (b->url.toString() == m_bookmark.url.toString())
            known = true;
    if (!known) {
        auto b = std::make_shared<BookmarkObject>(m_bookmark);
        b->name = m_name ? m_name->text() : m_bookmark.name;
        m_list.append(b);
    }
    browserbookmarks::store(m_list);
    if (onDismiss)
        onDismiss();
}

void AddBookmarkViewController::cancelAction()
{
    if (onDismiss)
        onDismiss();
}

ViewBookmarkViewController::ViewBookmarkViewController(QObject *parent) : ViewController(parent)
{
    setTitle(tr("Bookmarks"));
    setPreferredContentSize(QSize(320, 400));
}

void ViewBookmarkViewController::setBookmarkUrl(const QString &name, const QUrl &url)
{
    m_bookmark = {name, url};
}

void ViewBookmarkViewController::loadView()
{
    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("bookmarkList"));
    m_stack->setAccessibleName(tr("Bookmarks"));
    auto *page = new QWidget(m_stack);
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QHBoxLayout;
    auto *title = new QLabel(tr("Bookmarks"), page);
    m_editButton = smallButton(page, tr("Edit"));
    m_deleteButton = smallButton(page, tr("Delete"));
    m_doneButton = smallButton(page, tr("Done"));
    bar->addWidget(m_editButton);
    bar->addWidget(m_deleteButton);
    bar->addWidget(title, 1);
    bar->addWidget(m_doneButton);
    layout->addLayout(bar);
    m_table = new QListWidget(page);
    m_table->setAccessibleName(tr("Bookmarks"));
    layout->addWidget(m_table);
    m_stack->addWidget(page);
    m_deleteButton->hide();
    // One button serves both directions: it enters edit mode, or leaves it when already editing.
    connect(m_editButton, &QPushButton::clicked, this, [this] { m_editing ? doneEditingButtonAction() : editButtonAction(); });
    connect(m_doneButton, &QPushButton::clicked, this, [this] { doneButtonAction(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] {
        if (m_table->currentRow() >= 0)
            deleteRow(m_table->currentRow());
    });
    connect(m_table, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { selectRow(m_table->row(item)); });
    connect(m_table->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                // Qt reports the target as the row before which the item lands, counted before the
                // move. Dragging row 0 between rows 2 and 3 gives to = 3, and with row 0 taken out
                // the final index is 2. For an upward move the number already fits.
                if (!m_moving)
                    moveRow(from, to > from ? to - 1 : to);
            });
    m_list = browserbookmarks::read();
    reload();
    setView(m_stack);
}

// Rebuilds the table so that table row i shows m_list entry i. selectRow(), deleteRow() and
// moveRow() use the row as list index, so each change to the order or length of the list must be
// followed by this.
void ViewBookmarkViewController::reload()
{
    if (!m_table)
        return;
    // While set, the rowsMoved handler ignores signals, so a rebuild can't be taken for a drag by
    // the user.
    m_moving = true;
    m_table->clear();
    const QIcon icon = m_table->style()->standardIcon(QStyle::SP_FileLinkIcon);
    for (const auto &b : m_list) {
        auto *item = new QListWidgetItem(icon, b->name, m_table);
        item->setToolTip(b->url.toString());
    }
    m_moving = false;
}

void ViewBookmarkViewController::selectRow(int row)
{
    if (row < 0 || row >= m_list.size())
        return;
    // In edit mode a click opens the record for editing; otherwise it opens the address and closes
    // the list.
    if (m_editing) {
        m_editor = new EditBookmarkViewController(m_list.at(row), this);
        m_editor->onBack = [this] { backFromEditor(); };
        m_stack->addWidget(m_editor->view());
        m_stack->setCurrentWidget(m_editor->view());
        return;
    }
    const QUrl url = m_list.at(row)->url;
    // A record without a valid address opens nothing, but the list is still stored and dismissed.
    if (onOpen && url.isValid())
        onOpen(url);
    browserbookmarks::store(m_list);
    if (onDismiss)
        onDismiss();
}

// Reached from the editor's Back button, from Return in its fields and from doneButtonAction(). It
// changes the record in memory only; the list is written when editing or the screen ends.
void ViewBookmarkViewController::backFromEditor()
{
    if (!m_editor)
        return;
    // Must come before the editor is torn down, since the new text lives in its fields.
    m_editor->writeBack();
    QWidget *v = m_editor->view();
    m_stack->removeWidget(v);
    // Deletion is deferred because this call usually comes from a signal of a widget in the
    // editor, which must not vanish while its signal is being handled.
    m_editor->deleteLater();
    m_editor = nullptr;
    // Index 0 is the list page, the first one loadView() added.
    m_stack->setCurrentIndex(0);
    reload();
}

// Removes the record from memory and the table only; the stored list changes with the next
// store(), normally on leaving edit mode.
void ViewBookmarkViewController::deleteRow(int row)
{
    if (row < 0 || row >= m_list.size())
        return;
    m_list.removeAt(row);
    reload();
}

void ViewBookmarkViewController::moveRow(int from, int to)
{
    if (from < 0 || from >= m_list.size() || to < 0 || to >= m_list.size())
        return;
    // The target is the final index: moving 0 to 2 in A B C D gives B C A D. Unlike a deletion,
    // the new order is stored at once.
    m_list.move(from, to);
    browserbookmarks::store(m_list);
    reload();
}

void ViewBookmarkViewController::editButtonAction()
{
    m_editing = true;
    m_table->setDragDropMode(QAbstractItemView::InternalMove);
    m_editButton->setText(tr("Done editing"));
    m_editButton->setAccessibleName(tr("Done editing"));
    m_deleteButton->show();
    // Hiding Done leaves "Done editing" as the way out of edit mode, and that button stores the
    // changes.
    m_doneButton->hide();
}

void ViewBookmarkViewController::doneEditingButtonAction()
{
    m_editing = false;
    m_table->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_editButton->setText(tr("Edit"));
    m_editButton->setAccessibleName(tr("Edit"));
    m_deleteButton->hide();
    m_doneButton->show();
    browserbookmarks::store(m_list);
}

void ViewBookmarkViewController::doneButtonAction()
{
    // An open editor is closed first, so its text reaches the record before the list is stored.
    if (m_editor)
        backFromEditor();
    browserbookmarks::store(m_list);
    if (onDismiss)
        onDismiss();
}

// Shares the caller's record instead of copying it, so writeBack() changes the list's own entry.
EditBookmarkViewController::EditBookmarkViewController(std::shared_ptr<BookmarkObject> bookmark, QObject *parent)
    : ViewController(parent), m_bookmark(std::move(bookmark))
{
    setTitle(tr("Edit Bookmark"));
    setPreferredContentSize(QSize(320, 400));
}

void EditBookmarkViewController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("editBookmark"));
    root->setAccessibleName(tr("Edit Bookmark"));
    auto *layout = new QVBoxLayout(root);
    auto *bar = new QHBoxLayout;
    QPushButton *back = smallButton(root, tr("Bookmarks"));
    bar->addWidget(back);
    bar->addWidget(new QLabel(tr("Edit Bookmark"), root), 1);
    layout->addLayout(bar);
    m_name = new QLineEdit(m_bookmark->name, root);
    m_name->setAccessibleName(tr("Name"));
    m_url = new QLineEdit(m_bookmark->url.toString(), root);
    m_url->setAccessibleName(tr("Address"));
    for (QLineEdit *f : {m_name, m_url}) {
        QPalette p = f->palette();
        p.setColor(QPalette::Text, QColor(50, 79, 133));
        f->setPalette(p);
        enableClearButton(f);
        layout->addWidget(f);
        // Return in either field acts like the Back button; both leave the writing to the owner's
        // onBack.
        connect(f, &QLineEdit::returnPressed, this, [this] {
            if (onBack)
                onBack();
        });
    }
    layout->addStretch();
    connect(back, &QPushButton::clicked, this, [this] {
        if (onBack)
            onBack();
    });
    setView(root);
}

void EditBookmarkViewController::writeBack()
{
    // Before loadView() there are no fields to read, and the record stays as it was.
    if (!m_name)
        return;
    m_bookmark->name = m_name->text();
    // Text that does not parse as an address leaves the record without one.
    const QUrl url(m_url->text().trimmed(), QUrl::StrictMode);
    // store() then omits the address, and clicking such a bookmark closes the list without opening
    // anything.
    m_bookmark->url = url.isValid() && !url.isEmpty() ? url : QUrl();
}
