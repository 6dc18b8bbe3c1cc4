// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notebooks that annotate the document the reader shows: notebooks made for it (section
// 0), notebooks that list it among their documents (section 1) and the "New annotation layer"
// row (section 2). Rows switch the study view to a notebook, open its mind map or move a
// notebook without notes on the document to the trash. In import mode the same list offers the
// notebooks that hold notes on newly added documents and copies their notes into the current
// notebook. Main thread only.

#include "QlUIBookSwitchController.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QAbstractButton>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

class QlTopic;
class QLabel;
class QPushButton;
class QlUIUserSwitchController;
struct Notification;

// A notebook row: its title and one of two buttons, the mind map or the trash. The row is
// itself the button that chooses the notebook (checkable in import mode, where choosing
// selects), so a screen reader presses it as the mouse does.
class QlUserTableViewCell final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit QlUserTableViewCell(QlUIUserSwitchController *controller, QWidget *parent = nullptr);
    ~QlUserTableViewCell() override;

    QString topicid; // empty: the new-layer row
    QPointer<QlUIUserSwitchController> controller;
    QLabel *textLabel() const { return m_text; }
    QPushButton *mindMapBtn() const { return m_mindMap; }
    QPushButton *deleteBtn() const { return m_delete; }
    // The notebook's mind-map picture, shown once one has been drawn.
    QLabel *boardThumb() const { return m_thumb; }
    void setBoardThumb(const QImage &image);
    // The check mark of the notebook the reader shows.
    void setMarked(bool marked);
    bool marked() const { return m_marked; }
    int section = 0;
    int row = 0;

    void goMindMap();
    // Asks, then moves the notebook to the trash; false when cancelled.
    bool delNotebook();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_marked = false;
    QLabel *m_text = nullptr;
    QPushButton *m_mindMap = nullptr;
    QPushButton *m_delete = nullptr;
    QLabel *m_thumb = nullptr;
};

class QlUIUserSwitchController final : public ImportableNotesList
{
    Q_OBJECT
public:
    explicit QlUIUserSwitchController(std::shared_ptr<BookSwitchHost> host = nullptr, QObject *parent = nullptr);
    ~QlUIUserSwitchController() override;

    // The document pane's import interface.
    void load(const QStringList &bookList, int *notebooks, int *referring) override;
    void importNotesFromBoards() override;
    void setSelectionChanged(std::function<void(bool selected)> changed) override { m_selectionChanged = std::move(changed); }

    void updateDB(const QString &md5);
    void updateDBFromBookList(const QStringList &list);
    // Visible top-level notes of the notebook on the current document.
    int getNoteCount(const QString &topicid) const;

    void setEditMode(bool on) { m_editMode = on; }
    bool editMode() const { return m_editMode; }
    void setImportNotesMode(bool on) { m_importNotesMode = on; }
    bool importNotesMode() const { return m_importNotesMode; }
    // The reader's notebook (else the document's remembered one).
    QString currentTopic() const { return m_currentTopic; }
    void setReaderTopic(const QString &topicid) { m_readerTopic = topicid; }
    const QStringList &currentBookmd5List() const { return m_books; }
    QString currentBook() const { return m_books.value(0); }
    QStringList topics() const { return m_topics; }
    QStringList refTopics() const { return m_refTopics; }
    BookSwitchHost *host() const { return m_host.get(); }

    int numberOfRows(int section) const;
    QString topicAt(int section, int row) const;
    QlUserTableViewCell *cellAt(int section, int row) const;
    // The row's title, its buttons and its mark as shown.
    bool isMarked(int section, int row) const;
    void didSelectRow(int section, int row);
    void setRowSelected(int section, int row, bool selected);
    QStringList selectedTopics() const;
    // The rows, one under another, in section order.
    QScrollArea *tableView() const { return m_table; }
    QList<QlUserTableViewCell *> rows() const;
    // The height its rows take, one under another, for a popover that shows them whole.
    int rowsHeight() const;
    void reloadData();
    // Rebuilds the lists 0.2 s later (after a deletion).
    void delayUpdate();
    // Mind-map pictures drawn while the list is on screen, by notebook id.
    QImage cachedThumbnail(const QString &topicid) const;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    QStringList filtered(const QList<QlTopic *> &candidates, const QString &md5, bool importMode) const;
    void post(const QString &name, const QVariantMap &info = {}, QObject *object = nullptr);
    void saveMindMapThumbnail(const Notification &n);

    std::shared_ptr<BookSwitchHost> m_host;
    QStringList m_books;
    QStringList m_topics;
    QStringList m_refTopics;
    QString m_currentTopic;
    QString m_readerTopic;
    bool m_editMode = false;
    bool m_importNotesMode = false;
    QPointer<QScrollArea> m_table;
    std::function<void(bool)> m_selectionChanged;
    std::unique_ptr<QCache<QString, QImage>> m_thumbCache;
};
