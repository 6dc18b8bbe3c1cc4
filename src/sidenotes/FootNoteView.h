// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One entry of the side-notes column: the card that shows one note (its title, comments,
// linked notes, pictures and audio) or one document link (a web address, a page of the same
// document, an EPUB footnote) beside the page, at the height of the note's excerpt.
//
// Geometry. The column gives the entry a strip one point high at the excerpt's height, its
// entry frame (0, y, W, 1) in the column view. Everything visible hangs off that strip in
// entry coordinates: the card at (16, yoff, W − 32, h), the connector in the 20 points left of
// the strip, the number badge over the card's top-right corner; the page badge stands in the
// reader's view at the excerpt. A widget cannot show children outside itself, so the widget's
// own geometry is the box of what it shows (strip, card and badge) and entryToWidget() maps
// entry coordinates into it; the column works with entryFrame() / setEntryFrame() only.
//
// Two passes share one set of layout rules. The measuring pass (fillNote(false), done at
// construction) computes the card height and originHeight() without making pictures, renders
// or badges; the building pass (fillResource()) repeats it and makes the visible content;
// clearResource() drops it again. Both give the same heights.
//
// Each entry carries an accessible name (the note's title or first text, or the link's text)
// so assistive technology and the end-to-end suite can find it. Main thread only.

#include <app/HostDragDrop.h>

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>
#include <QWidget>

class BadgeView;
class FootNoteFrameView;
class FootNoteHost;
class FootNoteScrollImage;
class FootNoteTextView;
class LineView;
class QAbstractButton;
class QLabel;
class QPushButton;
class QTimer;
class QlBookNote;

class FootNoteView : public QWidget, public QlDropTarget
{
    Q_OBJECT
public:
    // Size classes of the column width (marginPanelWidth of the window, not the entry's width).
    enum class SizeClass { Collapsed, Normal, Wide };
    static SizeClass sizeClassForWidth(double columnWidth);

    // A note entry: measures at once and places the card at −10. `panelWidth` is the column
    // width that chooses the size class; without one the host's (the window's) is asked.
    FootNoteView(QlBookNote *note, const QRectF &frame, QWidget *parent = nullptr,
                 double panelWidth = -1);
    // A document link entry ({"type", "URL", "text", "ref", "contents", "hasFragment",
    // "pageNo", "key"}; the reader's short form {"url"} or {"destPageNo"} is read as a web or
    // page link).
    FootNoteView(const QVariantMap &link, const QRectF &frame, QWidget *parent = nullptr,
                 double panelWidth = -1);
    static QVariantMap normalizedLink(const QVariantMap &link);
    // The column width the size class comes from.
    double panelWidth() const;
    ~FootNoteView() override;

    // ----- What the entry shows -----
    QlBookNote *bookNote() const { return m_note; }
    void setBookNote(QlBookNote *note) { m_note = note; }
    QVariantMap bookLink() const { return m_link; }
    void setBookLink(const QVariantMap &link) { m_link = link; }
    bool isLinkEntry() const { return m_isLink; }

    // ----- Geometry -----
    QRectF entryFrame() const { return m_entryFrame; }
    void setEntryFrame(const QRectF &frame);
    double entryWidth() const { return m_entryFrame.width(); }
    // Entry coordinates → the widget's own.
    QPointF entryToWidget(QPointF p) const { return p - m_boxOrigin; }
    QRectF entryToWidget(const QRectF &r) const { return r.translated(-m_boxOrigin); }
    // The card's frame in entry coordinates.
    QRectF cardFrame() const;
    // The connector's frame in entry coordinates (null while the content is not built).
    QRectF lineFrame() const;
    // The number badge's frame in entry coordinates (null without one).
    QRectF badgeFrame() const;

    // ----- The two passes -----
    // Lays the note's card out; builds the visible content when `build`.
    void fillNote(bool build);
    // Lays the link's card out; builds the visible content when `build`.
    void fillLink(bool build);
    void fillResource();
    void clearResource();
    // True while the content is built (the connector exists).
    bool hasResource() const;
    // False for an EPUB footnote whose contents have not arrived yet.
    bool loadingOver() const;

    // Natural height: card height + 10. The column reads it for placement.
    double originHeight() const { return m_originHeight; }
    void setOriginHeight(double h) { m_originHeight = h; }
    // Horizontal position of the page badge: its left edge lies at xoff − 20 (entry coords).
    double xoff() const { return m_xoff; }
    void setXoff(double x) { m_xoff = x; }

    // ----- Placement, numbering, focus -----
    // Places the card `y` points from the strip; `maxHeight` is accepted and not used.
    void setFrameYOff(double y, double maxHeight = 10000);
    int number() const { return m_number; }
    void setNumber(int n);
    void closeFootBadge();
    void openFootBadge();
    bool focus() const { return m_focus; }
    void setFocus(bool focus);
    // True while the card shows the "Add a comment" invitation in place of a title (a note
    // without title, comments and links): a tap on it starts the new comment.
    bool invitesComment() const { return m_invitesComment; }
    // The mixed colour of badges and the focus frame: the highlight colour, 12 % darker.
    QColor mixedColor() const;

    // ----- Parts -----
    FootNoteFrameView *noteFrameView() const { return m_card; }
    QLabel *titleLabel() const;
    LineView *lineView() const;
    QPushButton *audio() const;
    QLabel *mediaImageView() const;
    BadgeView *badge() const;
    BadgeView *badgeOnBook() const;
    BadgeView *userBadge() const;
    QPushButton *append() const;
    // Link-row button → linked note id.
    QHash<QAbstractButton *, QString> btnMap() const { return m_btnMap; }
    // The text and rich rows of the built card, in order (for hosts and tests).
    QList<FootNoteTextView *> textRows() const;
    QList<FootNoteScrollImage *> richRows() const;

    // ----- Actions -----
    // The card's subview that takes a press at `p` (entry coordinates), the card, or nullptr.
    QWidget *hitTest(QPointF p) const;
    void playOrStopAudio();
    // A tick of the audio timer: starts or stops the speaker animation.
    void checkAudioPlayTimer();
    bool audioAnimating() const { return m_audioFrame >= 0; }
    void clickLink(QAbstractButton *button);
    void delayOpenBookDigest(const QVariantMap &info);
    void appendComment();
    void goMindmap();
    // A rich comment's picture arrived for `target`.
    void didLoadHtml(FootNoteScrollImage *target, const QImage &image);
    // The picture multiplied with the theme's highlight blend colour (unchanged for white).
    static QImage blendedImage(const QImage &image);
    static int getLinksCount(const QStringList &links);

    // The hot words of text rows: 1 (a hashtag) searches for it, 2 (a web link) opens it by
    // the address rules (FootNoteAddress); in link entries nothing happens in review mode.
    void hotWordTapped(int kind, const QString &text);

    // ----- Drops -----
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;

    // Removes the page badge from the reader's view too.
    void removeFromSuperview();

    FootNoteHost *host() const;
    // Localised application texts ("NoteHighlight", "LinkPage").
    static QString localized(const char *key);

protected:
    // The number on the page goes and comes with its side note's column.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void init(const QRectF &frame);
    void makeCard();
    void relayoutBox();
    void placeCard(double h);
    void makeBadges(const QColor &c, double pageBadgeAlpha);
    void dropBadges();
    void finishBuild(bool build);
    void updateAccessibleName();
    double addTextRow(const QVariantMap &comment, double y, bool build);
    double addRichRow(const QVariantMap &comment, double y, bool build);
    double addPictureRow(const QVariantMap &comment, double y, bool build);
    double addLinkRows(const QStringList &ids, double y, bool build);
    void placePageBadge();
    void showBadges(bool show);

    QlBookNote *m_note = nullptr;
    QVariantMap m_link;
    bool m_isLink = false;

    QRectF m_entryFrame;
    QPointF m_boxOrigin;
    double m_cardY = 0;
    double m_cardHeight = 14;
    double m_originHeight = 0;
    double m_xoff = 0;
    int m_number = 0;
    bool m_focus = false;

    FootNoteFrameView *m_card = nullptr;
    QPointer<QLabel> m_titleLabel;
    QPointer<LineView> m_lineView;
    QPointer<QPushButton> m_audio;
    QPointer<QLabel> m_mediaImageView;
    QPointer<BadgeView> m_badge;
    QPointer<BadgeView> m_badgeOnBook;
    QPointer<BadgeView> m_userBadge;
    QPointer<QPushButton> m_append;
    QHash<QAbstractButton *, QString> m_btnMap;
    QTimer *m_audioTimer = nullptr;
    int m_audioFrame = -1;
    double m_panelWidth = -1;
    // The connector's frame in entry coordinates (sub-point heights kept).
    QRectF m_lineFrame;
    // What the last placement applied, so that a placement that changes nothing does nothing.
    bool m_placed = false;
    int m_focusApplied = -1;
    QColor m_mixed;
    bool m_badgesClosed = false;
    bool m_pageBadgeInside = true;
    QString m_accessibleText;
    bool m_invitesComment = false;
};
