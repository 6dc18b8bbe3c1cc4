// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The browser's bookmarks: a name and an address each, in the user's order, kept in the user
// defaults under "bookmarks" as an archive of BookmarkObject records. Three small controllers:
// adding the page shown, the list (open, reorder, delete, pick one to edit) and editing one.
// Each reads the stored list when its view loads and works on its own copy. Main thread.

#include <platform/ui/ViewController.h>

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

struct BookmarkObject
{
    QString name;
    QUrl url;
};
using BookmarkList = QList<std::shared_ptr<BookmarkObject>>;

namespace browserbookmarks {
// The stored list; an unreadable or missing entry is an empty list.
BookmarkList read();
// Replaces the stored entry with the list and writes the defaults to disk at once.
void store(const BookmarkList &list);
} // namespace browserbookmarks

class AddBookmarkViewController final : public ViewController
{
    Q_OBJECT
public:
    explicit AddBookmarkViewController(QObject *parent = nullptr);
    void setBookmarkUrl(const QString &name, const QUrl &url);
    std::function<void()> onDismiss;

    QLineEdit *nameField() const { return m_name; }
    void saveAction();
    void cancelAction();

protected:
    void loadView() override;

private:
    BookmarkObject m_bookmark;
    BookmarkList m_list;
    QLineEdit *m_name = nullptr;
    QLabel *m_url = nullptr;
    bool m_saved = false;
};

class EditBookmarkViewController;

class ViewBookmarkViewController final : public ViewController
{
    Q_OBJECT
public:
    explicit ViewBookmarkViewController(QObject *parent = nullptr);
    void setBookmarkUrl(const QString &name, const QUrl &url);
    std::function<void(const QUrl &)> onOpen;
    std::function<void()> onDismiss;

    const BookmarkList &bookmarksArray() const { return m_list; }
    QListWidget *table() const { return m_table; }
    bool isEditing() const { return m_editing; }
    void selectRow(int row);
    void deleteRow(int row);
    void moveRow(int from, int to);
    void editButtonAction();
    void doneEditingButtonAction();
    void doneButtonAction();
    EditBookmarkViewController *editor() const { return m_editor; }
    void backFromEditor();

protected:
    void loadView() override;

private:
    void reload();

    BookmarkObject m_bookmark; // accepted, not used
    BookmarkList m_list;
    QStackedWidget *m_stack = nullptr;
    QListWidget *m_table = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_doneButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    EditBookmarkViewController *m_editor = nullptr;
    bool m_editing = false;
    bool m_moving = false;
};

class EditBookmarkViewController final : public ViewController
{
    Q_OBJECT
public:
    EditBookmarkViewController(std::shared_ptr<BookmarkObject> bookmark, QObject *parent = nullptr);
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *urlField() const { return m_url; }
    // Writes both fields into the record.
    void writeBack();
    std::function<void()> onBack;

protected:
    void loadView() override;

private:
    std::shared_ptr<BookmarkObject> m_bookmark;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_url = nullptr;
};
