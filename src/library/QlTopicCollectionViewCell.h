// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cells of the notebooks pane: the grid cell (a mind-map picture with the title under it,
// or in the list form one 60-point row), the chooser's row with its action button, and the
// dimmed overlay that edits a notebook's title in place. The pane fills them; a cell keeps the
// notebook id it shows so that late results reach only the cell still showing it. Main thread
// only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include "CellTitleEditor.h"

class BadgeView;
class FlatSegmentedControl;
class QLabel;
class QPainter;
class QPushButton;
class QTextEdit;
class QlTopic;
class QlUITopicSelectController;

class QlTopicCollectionViewCell final : public QWidget
{
    Q_OBJECT
public:
    explicit QlTopicCollectionViewCell(QWidget *parent = nullptr);
    ~QlTopicCollectionViewCell() override;

    // Fills the cell for a notebook (the pane's modes decide the form); `topic` is the
    // notebook's record when the caller has it at hand (else it is looked up).
    void fill(QlUITopicSelectController *pane, const QString &topicid);
    void fill(QlUITopicSelectController *pane, const QString &topicid, QlTopic *topic);
    QString topicid() const { return m_topicid; }
    QlTopic *topic() const;
    QlUITopicSelectController *controller() const { return m_controller; }

    void setCellSelected(bool selected);
    bool isCellSelected() const { return m_selected; }
    void setNoteCount(qint64 count);
    void setCover(const QImage &image);
    void setPicture(const QImage &image);
    void prepareForReuse();

    // The effective display index of the sync mode (0 local, 1 cloud, 2 note service).
    int cloudModeTopic() const;
    // The more menu anchored at a rectangle of the pane's view (null: the more button).
    void more(const QRect &anchorInPane = QRect());
    QRect popoverRect() const { return m_popoverRect; }
    void renameNotebookTitle();

    // The menu commands.
    void editNotification(bool on);
    void editCategroy();
    void backupPackage();
    void backup();
    void archive();
    void cloudModeTopicChg(bool on);
    void forceSync();
    void cloneNotebook();
    void copyUrl();
    void delNotebook();

    // What the cell paints (it draws its parts itself; only the more button is a widget).
    QString titleText() const { return m_title; }
    QRect titleRect() const;
    QString tagsText() const { return m_tags; }
    QPixmap picture() const { return m_picture; }
    QPixmap cover() const { return m_cover; }
    bool noteCountShown() const { return m_countShown; }
    BadgeView *noteBadge() const { return m_noteBadge; }
    BadgeView *dueCountBadge() const { return m_dueBadge; }
    QColor dueSquareColor() const { return m_dueSquare; }
    bool selectionMarkShown() const { return m_selectionShown; }
    bool cloudMarkShown() const { return m_cloudShown; }
    bool cloudMarkShared() const { return m_cloudShared; }
    QString cloudMarkName() const;
    QPixmap cloudMark() const { return m_cloudMark; }
    QPushButton *moreButton() const { return m_moreButton; }
    // The due count shown for a deck (-1: none shown).
    int dueCount() const { return m_dueCount; }
    bool isHovered() const { return m_hovered; }

    // The theme colours a cell draws with.
    struct Look
    {
        QColor background; // of a grid cell; a list row is clear
        QColor text, tags;
        QColor coverBack, coverBorder;
        QColor countBack;  // the square behind the note count
        QColor formatBack; // the square behind the list form's "Note"
        QColor line;       // the list form's separator along the top
        QColor hover;      // laid over the cell under the pointer
        QColor gray;       // the veil of the cloud-setting mode
        QColor blend;      // badge texts
    };
    // The colours of the current theme.
    static const Look &look();

    // What a laid-out line of text depends on (width -1: one line, not wrapped; height -1: as
    // many lines as the text takes).
    struct TextKey
    {
        QString text;
        int width = 0;
        QFont font;
        int height = -1;
        bool operator==(const TextKey &o) const
        {
            return width == o.width && height == o.height && text == o.text && font == o.font;
        }
    };
    // `text` wrapped to `box`'s width and cut to the whole lines its height holds: the last
    // line shown takes the rest of the text with its middle left out. Lines are separated by
    // line separators.
    static QString fittedTitle(const QString &text, const QSize &box, const QFont &font);
    friend size_t qHash(const TextKey &k, size_t seed) noexcept;
    QVariantList menuItems() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void layoutCell();
    void paintParts(QPainter &p);
    // The look changed: the cell is drawn again.
    void changed();
    // Sets the accessible description from the selection and the cloud mark.
    void describe();
    bool listForm() const;
    void registerCommands();
    // The cloud mark: a cloud, or two people for a shared notebook.
    void showCloudMark(bool shared);

    QPointer<QlUITopicSelectController> m_controller;
    QString m_topicid;
    bool m_selected = false;
    int m_dueCount = -1;
    QRect m_popoverRect;
    // The looks of a fill, kept until the next one.
    QString m_title;
    QString m_tags;
    QString m_tagsElided;
    // The laid-out title and tag line last drawn, and what they were laid out for.
    TextKey m_titleKey, m_tagsKey;
    QStaticText m_titleLayout, m_tagsLayout;
    QFont m_titleFont;
    QFont m_tagsFont;
    QPixmap m_picture;
    QPixmap m_cover;
    bool m_coverShown = false;
    bool m_countShown = false;
    QColor m_dueSquare;
    bool m_dueShown = false;
    bool m_formatShown = false;
    bool m_selectionShown = false;
    bool m_cloudShown = false;
    bool m_cloudShared = false;
    QPixmap m_cloudMark;
    bool m_grayShown = false;
    bool m_hovered = false;
    Look m_look;
    bool m_list = false;
    // A deck's tile: its picture (the deck's first cards, from the top) starts below the
    // due and count squares, which would cover the first card's title.
    bool m_deck = false;
    QRect pictureRect() const;
    // The badges keep their text and colours and draw through images made once per look.
    BadgeView *m_noteBadge = nullptr;
    BadgeView *m_dueBadge = nullptr;
    BadgeView *m_formatBadge = nullptr;
    struct BadgeLayer
    {
        QString key;
        QImage image;
    };
    BadgeLayer m_noteLayer, m_dueLayer, m_formatLayer;
    QPushButton *m_moreButton = nullptr;
};

class QlTopicSelectTableViewCell final : public QWidget
{
    Q_OBJECT
public:
    explicit QlTopicSelectTableViewCell(QWidget *parent = nullptr);

    void fill(QlUITopicSelectController *pane, const QString &topicid);
    QString topicid() const { return m_topicid; }
    QlTopic *topic() const;
    void setPicture(const QImage &image);
    void renameNotebookTitle();
    // The action button (copy, import, bind, dictionary, or create for the new row).
    void copyNote();
    // The cloud-setting switch's choice (display index).
    void cloudModeSwitch(int index);
    void setRowSelected(bool selected) { m_selected = selected; update(); }

    QLabel *textLabel() const { return m_textLabel; }
    QLabel *boardThumb() const { return m_boardThumb; }
    QPushButton *cpyBtn() const { return m_cpyBtn; }
    FlatSegmentedControl *cloudModeSwitchControl() const { return m_switch; }
    QWidget *grayView() const { return m_grayView; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Return or Enter on the action button presses it, as Space does: the chooser is no
    // dialog, where a button with the keys takes Return by itself.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QlUITopicSelectController> m_controller;
    QString m_topicid;
    bool m_selected = false;
    QLabel *m_textLabel = nullptr;
    QLabel *m_boardThumb = nullptr;
    QPushButton *m_cpyBtn = nullptr;
    FlatSegmentedControl *m_switch = nullptr;
    QWidget *m_grayView = nullptr;
    QWidget *m_lineView = nullptr;
};

// The dimmed overlay over a list that edits one notebook's title: Return or a click outside
// ends it and hands the text to the pane.
class NotebookTitleEditView2 final : public CellTitleEditor
{
    Q_OBJECT
public:
    NotebookTitleEditView2(QWidget *over, const QRect &box, QlUITopicSelectController *pane,
                           const QString &topicid, bool grid);

protected:
    void commit(const QString &text) override;

private:
    QPointer<QlUITopicSelectController> m_pane;
    QString m_topicid;
};

// The sync mode a switch shows for a stored one: stored 0 (cloud) and 1 (local) swap, 2 stays.
int syncDisplayIndex(int stored);
int syncStoredValue(int displayIndex);
