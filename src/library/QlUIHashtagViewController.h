// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The window's hashtag popover: the known hashtags as rows ticked when any of the popover's
// notes carries them. Ticking adds a tag to every note, unticking removes it from every note;
// a search field narrows the rows; manage mode offers rename and delete per row; the header
// row makes a new tag. Renaming and removing reach every notebook. One controller per window,
// lent to one host at a time. Tags are shown as plain text. Main thread.

#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>

#include <functional>

class QLabel;
class QlUIPopoverController;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QlBookNote;
class QlModelTool;

class QlUIHashtagViewController final : public ViewController
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    struct Section
    {
        int off = 0;
        int cnt = 0;
    };

    explicit QlUIHashtagViewController(QObject *parent = nullptr);
    ~QlUIHashtagViewController() override;

    // Loads the popover for these notes: the tags (without the system's marker tags), the
    // ticks, the order and the preferred size.
    void setHashTagList(const QStringList &tags, const QList<QlBookNote *> &notes);
    const QStringList &hashTagList() const { return m_hashTagList; }
    void setHashTagListOnly(const QStringList &tags);
    const QList<QlBookNote *> &noteList() const { return m_noteList; }
    // nullptr-like (empty and invalid) when there are no notes.
    const QSet<QString> &checkedHashTags() const { return m_checked; }
    const QStringList &filteredHashTags() const { return m_filtered; }
    Section sectionList() const { return m_section; }
    bool lockEditing() const { return m_lockEditing; }
    bool manageMode() const { return m_manage; }

    void setDoneBlock(std::function<void(QlUIHashtagViewController *)> block) { m_doneBlock = std::move(block); }
    void done();

    // The rows: section headers (when the first section has rows) and one row per tag.
    QListWidget *tableView();
    // Manage mode's rows, shown in place of the list: one per tag, named by it, holding its
    // rename and delete buttons.
    QWidget *manageRows();
    QLineEdit *searchBar();
    QPushButton *manageButton();
    QPushButton *addButton();
    // The rows' tags in display order, by section.
    QStringList sectionTags(int section) const;
    // What showing the view does (hosts that embed it call it themselves).
    void willAppear();

    // Ticking a row (as a click on its box does): adds or removes the tag on every note.
    void tick(const QString &tag, bool on);
    void setSearchText(const QString &text);
    void manageHashtags();

    // --- Creating, renaming and removing ---
    // A name is letters, marks and digits of the Basic Multilingual Plane, "_" and ":",
    // checked one UTF-16 unit at a time, after trimming and one optional leading "#".
    static bool validHashtagName(const QString &text);
    // A rename's text with every disallowed character dropped and "#" in front.
    static QString cleanHashtag(const QString &text);
    // The new-tag dialog, then addHashtagNamed().
    void addHashtag();
    // Adds "#name" to every note; false (nothing changed) when invalid or without notes.
    bool addHashtagNamed(const QString &name);
    // The inline editor over the tag's row.
    void beginEditTag(const QString &tag);
    // Applies an edited name to the tag everywhere.
    bool setHashTag(const QString &text, const QString &oldTag);
    // Removes the tag from every note of every notebook and from the stored tags.
    void removeHashtag(const QString &tag);

    // The RefreshAfterDBChange info of an edit (the study board's notebook, "noupdate", the
    // single note), ending at the first missing value.
    static QVariantMap refreshInfo(const QString &topicid, QlBookNote *single, bool forTick);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshList(bool resort);
    void filterTagList();
    void updateFooter();
    void reloadTable();
    // The view's, the search field's and Add Hashtag's colours from the current theme.
    void applyTheme();
    void sortTagList();
    QSet<QString> notebookTags() const;
    void updatePreferredSize();
    QString boardTopic() const;
    void post(const QString &name, const QVariantMap &info = {});
    void rowChanged(QListWidgetItem *item);
    void openUndo(const QString &name);

    QStringList m_hashTagList;
    QList<QlBookNote *> m_noteList;
    QSet<QString> m_checked;
    QStringList m_filtered;
    Section m_section;
    std::function<void(QlUIHashtagViewController *)> m_doneBlock;
    bool m_lockEditing = false;
    bool m_manage = false;
    bool m_reloading = false;
    QString m_searchText;
    QPointer<QListWidget> m_table;
    QPointer<QScrollArea> m_manageArea;
    QPointer<QWidget> m_manageRows; // manage mode's rows, each named by its tag
    QPointer<QLineEdit> m_searchBar;
    QPointer<QPushButton> m_manageBtn;
    QPointer<QPushButton> m_addBtn;
    QPointer<QWidget> m_lineView;
    QObject *m_delays = nullptr;
};

// The inline rename editor: covers the window, holds a field over the tag's row, and applies
// the text when editing ends for any reason.
class HashtagEditView final : public QWidget
{
    Q_OBJECT
public:
    HashtagEditView(QWidget *window, const QRect &labelRect, const QString &tag,
                    QlUIHashtagViewController *controller);
    QLineEdit *textView() const { return m_field; }
    // Ends editing: applies the text once and removes the editor.
    void finish();

protected:
    void mousePressEvent(class QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(class QPaintEvent *event) override;

private:
    QLineEdit *m_field = nullptr;
    QString m_tag;
    QPointer<QlUIHashtagViewController> m_controller;
    QPointer<QWidget> m_returnFocus;
    bool m_finished = false;
};

// Installs the popover and the suggestion list as every document pane's popups, and the
// hosts that lend them (the document pane's and the notebook pane's tag pickers).
void installHashtagPanes();
// The chooser shown for the notes in a popover pointing at `anchor` in `view`; `done` runs once it
// has closed. The popover grows and shrinks with the list while it shows. Returns the popover
// facade (deleted once closed), nullptr without a chooser or a view.
QlUIPopoverController *presentHashtagPopover(QlUIHashtagViewController *controller, QWidget *view,
                                             const QRect &anchor, const QStringList &hashtags,
                                             const QList<QlBookNote *> &notes, std::function<void()> done);
// The note editor's tag panel: the chooser's view embedded in the editor at `frame`, loaded
// for the notes; `done` runs when the user finishes there. nullptr without a chooser.
QWidget *embedHashtagPanel(QlUIHashtagViewController *controller, QWidget *editor, const QRect &frame,
                           const QStringList &tags, const QList<QlBookNote *> &notes, std::function<void()> done);
