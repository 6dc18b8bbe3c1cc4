// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The spaces of the notebook the study board shows: the root map, the child maps and anchored
// branches (indented by their draft paths, ordered by the notebook's stored order) and the
// focus section. Choosing a row focuses the main map on that branch, or shows it in the
// draft-map window when the list was opened for that window; child maps are reordered among
// their siblings by internal drag. Main thread only.

#include <platform/ui/ViewController.h>

#include <QHash>
#include <widgets/QlUIPopoverController.h>
#include <QList>
#include <QPointer>
#include <QAbstractButton>
#include <QScrollArea>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QlBookNote;
class QlTopic;
class IdeaSwitchController;

// What the switcher asks of its notebook pane; the default finds the pane of the window.
class IdeaSwitchHost
{
public:
    virtual ~IdeaSwitchHost();
    virtual QString currTopic();
    virtual void changeFocusToNote(QlBookNote *note);
    virtual void dismissPopover();
    virtual bool notesEditable();
    // The study board rebuilds the notebook's title dictionary.
    virtual void refreshTextLinks(const QString &topicid);
    virtual void alert(const QString &message);
    // The notebook pane's map-tab commands on the tab of a child map: "rename", "delete",
    // "revert"; false when no tab shows it.
    virtual bool mapTabCommand(const QString &command, const QString &noteid);
    virtual void refreshTabsBar();

    QPointer<QWidget> window;
};

// One row: the level marker, the icon, the title, the title-dictionary button and the menu
// button. The row is itself the button that chooses its space, so a screen reader presses it
// as the mouse does; while the list is reordered, a row is dragged to its new place.
class IdeaSwitchCell final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit IdeaSwitchCell(IdeaSwitchController *controller, QWidget *parent = nullptr);

    QString noteid;
    QStringList draftPath;
    int colorIndex = 0;
    QPointer<IdeaSwitchController> controller;
    QLabel *textLabel() const { return m_text; }
    QPushButton *titleBtn() const { return m_title; }
    QPushButton *menuBtn() const { return m_menu; }
    QLabel *levelView() const { return m_level; }
    // The kind of space: a bulb for a child map, a target for a branch shown by itself.
    QLabel *iconView() const { return m_icon; }
    bool dimmed = false;
    int section = 0;
    int row = 0;
    // The space the map shows.
    bool selected = false;

    // The row kinds of the command menu.
    enum Kind { Root, ChildMap, Other };
    Kind kind() const;
    // The menus' rows (menu item dictionaries).
    QVariantList colorMenuRows() const;
    QVariantList commandMenuRows() const;
    void titleClick();
    void menuClick();
    // The commands.
    void switchColorIndex(int index);
    void branchDictionary();
    void anchor();
    void toggleSketchBottom();
    void toggleDisplayRoot();
    void asTOC();
    void floatTab();
    void reorder();
    void renameTab();
    void deleteTab();
    void revertTab();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint m_pressAt;
    bool m_dragging = false;
    void showMenu(const QVariantList &rows, int width, QWidget *from);
    void storeTopicOptions(QlTopic *topic, const QVariantMap &options);

    QLabel *m_level = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_title = nullptr;
    QPushButton *m_menu = nullptr;
};

class IdeaSwitchController final : public ViewController
{
    Q_OBJECT
public:
    explicit IdeaSwitchController(std::shared_ptr<IdeaSwitchHost> host = nullptr, QObject *parent = nullptr);
    ~IdeaSwitchController() override;

    // Set by the opener before every showing.
    void setChildMindMaps(const QList<QVariantMap> &maps) { m_childMindMaps = maps; }
    const QList<QVariantMap> &childMindMaps() const { return m_childMindMaps; }
    void setSketchMindMaps(const QList<QVariantMap> &maps) { m_sketchMindMaps = maps; }
    void setFocusNoteId(const QString &id) { m_focusNoteId = id; }
    void setOtherFocusNoteId(const QString &id) { m_otherFocusNoteId = id; }
    void setSplitMode(bool on) { m_splitMode = on; }
    void setFromDraft(bool on) { m_fromDraft = on; }
    bool fromDraft() const { return m_fromDraft; }
    QList<QVariantMap> dictNotesInfo() const { return m_dictNotesInfo; }
    const QHash<QString, QString> &parentMap() const { return m_parentMap; }
    bool isDirty() const { return m_dirty; }

    // Opening: parent map, draft paths, order, title links, table.
    void prepare();
    void refreshParentMap();
    QStringList draftPathForNote(const QString &noteid, const QSet<QString> &noteSet) const;
    void sortChildMindMaps();
    void refreshTextLinks();
    // Marker type 0 dot, 1 down, 2 right; other types an empty image.
    QImage levelPointImage(int type) const;
    // The row icon "idea" (a child map) or "focus" (a branch), in the text colour.
    QImage rowIconImage(bool draft) const;

    int numberOfSections() const { return m_fromDraft ? 2 : 3; }
    int numberOfRows(int section) const;
    int heightForRow(int section, int row) const;
    bool canMoveRow(int section, int row) const;
    void didSelectRow(int section, int row);
    IdeaSwitchCell *cellAt(int section, int row) const;
    bool isRowSelected(int section, int row) const;
    // The rows, one under another, in section order (rows of height 0 hidden).
    QScrollArea *tableView() const { return m_table; }
    QList<IdeaSwitchCell *> rows() const;
    void reloadData();

    // Reordering the siblings of a draft path.
    void startReorder(const QStringList &draftPath);
    bool isEditing() const { return m_editing; }
    void moveRow(int fromRow, int toRow);
    void doneEditing();

    // Set when the notebook changed; the parent map is then rebuilt at the next opening.
    void mindMapDirty() { m_dirty = true; }

    IdeaSwitchHost *host() const { return m_host.get(); }
    QString focusNoteId() const { return m_focusNoteId; }
    QlTopic *currentTopic() const { return topic(); }
    class QlUIPopoverController *popover() const { return m_popover; }
    void setPopover(class QlUIPopoverController *popover);
    void dismissMenu(bool animated);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    QlTopic *topic() const;
    QString entryKey(const QVariantMap &entry, const QHash<QString, QVariantMap> &byId, const QVariantMap &sortMap) const;
    QVariantMap entryAt(int section, int row) const;
    void post(const QString &name, const QVariantMap &info = {});

    std::shared_ptr<IdeaSwitchHost> m_host;
    QList<QVariantMap> m_childMindMaps;
    QList<QVariantMap> m_sketchMindMaps;
    QString m_focusNoteId;
    QString m_otherFocusNoteId;
    bool m_splitMode = false;
    bool m_fromDraft = false;
    QList<QVariantMap> m_dictNotesInfo;
    QHash<QString, QString> m_parentMap;
    bool m_dirty = true;
    bool m_editing = false;
    QStringList m_reorderDraftPath;
    int m_saveOffset = 0;
    QList<QAction *> m_leftBack, m_rightBack;
    QAction *m_doneAction = nullptr;
    QPointer<QScrollArea> m_table;
    QPointer<class QlUIPopoverController> m_popover;
};

// Installs the mind-map switcher into the notebook pane (start-up, main thread).
void installIdeaSwitcher();
