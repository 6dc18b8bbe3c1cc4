// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One row of a note card: a title, an excerpt, a comment, the add row, a link to another note
// or a review record. The row paints its text document and picture; only while its text is
// edited does it hold a NoteTextView (a QTextEdit) over the text. Content is inset by 40 on
// each side and 5 at the top and bottom, the geometry row heights are measured at.

#include <platform/text/AttributedString.h>
#include <platform/ui/VirtualTableView.h>

#include <QImage>
#include <QPointer>
#include <QTextEdit>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class CCMetalView;
class NoteCardView;
class QTextDocument;
class QToolButton;

// The text editor of the row being edited. The card is its delegate.
class NoteTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit NoteTextView(NoteCardView *card, QWidget *parent = nullptr);
    TableIndex indexPath{-1, -1};
    bool url = false;
    bool highlight = false;
    bool draft = false;
    QString link;
    // Bold, italic and underline by their keys and the context menu (every row but the
    // title, whose text is one plain line).
    bool allowsEditingTextAttributes = false;
    // The source text when the row shows a display form of it.
    bool hasOrigText = false;
    AttributedString origText;

    // The text as an attributed string (runs from the document).
    AttributedString attributedText() const;
    void setAttributedText(const AttributedString &text);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPointer<NoteCardView> m_card;
};

class NoteCardCell : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Empty, Title, Excerpt, Comment, AddRow, Link, Review };

    explicit NoteCardCell(NoteCardView *card);
    ~NoteCardCell() override;

    // Clears everything a previous row set (rows are configured afresh).
    void reset(TableIndex index);
    // The content rectangle: the row inset by 40 left and right and 5 top and bottom (no
    // inset under 80 wide; no vertical inset under 10 high), less the extension and the video
    // mark, moved 20 right in a link row.
    QRectF contentRect() const;

    TableIndex indexPath{-1, -1};
    Kind kind = Kind::Empty;
    std::shared_ptr<QTextDocument> document;
    bool attributed = false;
    bool hasOrigText = false;
    AttributedString origText;
    QString placeholder;
    QFont placeholderFont;
    QImage image;
    QVariantMap paintDic;
    // What the row's last picture request drew from ({"hash", "mask", "size", "maskRects",
    // "strokes", "maskMode", "hotWordRanges", "drawing"}); the live ink layer reads it.
    QVariantMap strokesDic;
    QString pictureKey;
    quint64 requestTag = 0;
    QString commentTag;
    // A rich comment of our own (no add-on's): its edit button opens the editor's rich text
    // editor on it.
    bool richEdit = false;
    bool editable = false;
    bool highlight = false;
    bool linkCell = false;
    bool parentLink = false;
    QString link;
    bool draft = false;
    bool hrLineShown = false;
    bool hrLineThick = false;
    QColor hrLineColor; // set by the row builder with the row's kind and the study mode
    bool highlightLineShown = false;
    bool grayShown = false;
    // In the dark theme: behind the text of a row showing stored rich text, and over the whole
    // row while painting. Invalid draws nothing.
    QColor textBackground;
    QColor contentBackground;
    // Behind a picture comment in the dark theme: drawings are made on white, and their dark
    // ink would vanish into the dark page. Invalid draws nothing.
    QColor pictureBackground;
    // Multiplied over a picture, so that it does not glare in the dark theme (the light themes'
    // colour is their page's); a web comment's page blends itself (the card's web rows).
    bool blendShown = false;
    QColor blendColor;
    bool readOnlyShown = false;
    bool videoFlag = false;
    bool audio = false;
    QString audioHash;
    QPointer<QWidget> audioView; // the bar playing an audio comment, when media playback is in
    bool reviewSketch = false;
    // A review record's drawing, shown as a 50-point strip or, expanded, at the row's width;
    // the copy button shows while expanded.
    QImage reviewSketchImage;
    bool expandReviewSketch = false;
    QRectF reviewSketchRect() const;
    bool selected = false;
    QColor background;
    // In exercise mode each section is drawn as one rounded card with a thin border, made of
    // its rows' backgrounds: which part of that card the row is.
    enum class Outline { None, Single, First, Middle, Last };
    Outline outline = Outline::None;
    double outlineRadius = 8;
    double outlineInset = 20;
    QColor outlineFill;
    QColor outlineBorder;
    double outlineWidth = 0.5;
    QPointer<QWidget> webView; // a note page's view while the row shows a web comment
    // The live ink layer over the row's picture while the pen is out: it draws the picture's
    // strokes (the composed picture then leaves them out) and the handwriting in progress.
    QPointer<CCMetalView> metalViewAnnotation;
    // A draft mind map's thumbnail under a link row, and the note it is focused on.
    QString draftNoteId;
    QImage draftImage;
    // The place of the picture in the row: the content width at the picture's aspect.
    QRectF pictureRect() const;

    QToolButton *opButton() const { return m_opButton; }
    QToolButton *editButton() const { return m_editButton; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    QToolButton *copyReviewButton() const { return m_cpyReviewBtn; }
    // Installs a composed picture when it answers the row's latest request.
    bool installPicture(quint64 tag, const QImage &picture);
    void layoutButtons();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<NoteCardView> m_card;
    QToolButton *m_opButton;
    QToolButton *m_editButton;
    QToolButton *m_deleteButton;
    QToolButton *m_cpyReviewBtn;
};

// A card's section header ("Question", "Answer", "Review history").
class CardHeaderView : public QWidget
{
    Q_OBJECT
public:
    CardHeaderView(const QString &title, const QColor &background, const QColor &textColor,
                   QWidget *parent = nullptr);
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QColor m_background;
    QColor m_text;
};

// A colour counts as the normal text colour within 0.05 of the theme's text colour or of the
// colour excerpts are drawn in, or as grey.
bool isNormalTextColor(const QColor &color, const QColor &themeText);
