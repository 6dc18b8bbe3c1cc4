// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The study board's guidance panel: the way back to the library, the ways of working with the
// current notebook (reading, outline, mind map, flashcards, reading aloud, export), its
// documents with the row that adds one, and the searchable list of notebooks, published in
// batches at document boundaries so a large library never blocks the table. Main thread only.

#include <board/QlUIZizidozevuController.h>

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>
#include <QVariantMap>

#include <memory>

class AppPrompts;
class QLineEdit;

// What the panel asks of its study board; the default answers through the board it lives in.
class BookBoardHost
{
public:
    virtual ~BookBoardHost();
    virtual QString currTopic();
    virtual int displayMode();
    virtual void setDisplayMode(int mode);
    virtual void goRoot();
    virtual void dismissGuidance();
    // Kinds 1 to 5: outline, mind map, flashcards, reading aloud, export.
    virtual void runKind(int kind);
    // The notebook's document list for adding one, from `anchor`.
    virtual void popAddDocument(QWidget *anchor, const QString &topicid);
    virtual QString readerBookMd5();
    virtual bool speaking();
    // Review mode of the side notes, and the outline / mind-map switch (0 outline, 1 map).
    virtual bool sideNotesReviewing();
    virtual int notesSwitchSegment();
    virtual AppPrompts *prompts();

    QPointer<QlUIZizidozevuController> board;
};

class QlUIBookBoardView final : public QTreeWidget, public BookBoardPanel
{
    Q_OBJECT
public:
    explicit QlUIBookBoardView(std::shared_ptr<BookBoardHost> host = nullptr, QWidget *parent = nullptr);
    ~QlUIBookBoardView() override;

    // The board's panel interface.
    QWidget *panelView() override { return this; }
    void loadData(const QString &md5) override;
    void clearData() override;

    void refreshOnChange();
    int loadTopics(const QString &searchText);
    QString bookmd5() const { return m_bookmd5; }
    // What each row of the second section is: (row, kind).
    const QList<QPoint> &menuIndexList() const { return m_menuIndexList; }
    const QStringList &booksOfCurrentTopic() const { return m_books; }
    const QList<QVariantMap> &topicInfoList() const { return m_topicInfoList; }
    // Rows of the notebook list published so far, and the batches that published them.
    int publishedBatches() const { return m_batches; }
    bool isSectionCheck(int kind);
    QString getOpenBookOfTopic(const QString &topicid) const;
    static int bookIndexInTopic(const QString &md5, class QlTopic *topic);
    void didSelectRow(int section, int row);
    // Swipe delete of a notebook row; false when refused or cancelled.
    bool deleteTopicRow(int row);
    QLineEdit *searchBar() const { return m_searchBar; }
    void searchTextChanged();
    void reloadTable();

private:
    void loadTopicsObjects(QList<QVariantMap> list, bool searchEdit, int generation);
    void post(const QString &name, const QVariantMap &info = {});

    std::shared_ptr<BookBoardHost> m_host;
    QString m_bookmd5;
    QList<QPoint> m_menuIndexList;
    QStringList m_books;
    QList<QVariantMap> m_topicInfoList;
    QString m_lastBook;
    int m_lastTopicOff = 0;
    int m_lastTopicCount = 0;
    QPointer<QLineEdit> m_searchBar;
    QString m_searchText;
    bool m_searchBarEditing = false;
    bool m_searchBarEditing2 = false;
    int m_generation = 0;
    int m_batches = 0;
    bool m_loaded = false;
};
