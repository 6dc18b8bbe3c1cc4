// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/Button.h>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QWidget>

#include <memory>

class QlReaderBarHost;
struct Notification;

// The reader's transparent toolbar along the bottom of the document pane: the page slider
// with its page label between the page buttons, a progress bar with its text, and the
// reading-history buttons. It
// places its controls at the bottom of the current document view and lets every other press
// through to the page below: only the palette menu, the history buttons and the slider's
// thumb take presses; any other press, and its moves and release, go to the widget under the
// bar. The page label and the progress text stand above the strip, in the bar's parent, and
// let presses through; the page buttons beside the label stand there too and take theirs.
// The document pane makes the controls and wires their actions; the study board lends its
// pen buttons. Main thread only.
class QlUIToolBar final : public QWidget
{
    Q_OBJECT
public:
    // host nullptr: the application's host for the bar's window.
    explicit QlUIToolBar(QWidget *parent = nullptr);
    explicit QlUIToolBar(std::unique_ptr<QlReaderBarHost> host, QWidget *parent = nullptr);
    ~QlUIToolBar() override;

    QSlider *fSlider() const { return m_slider; }
    void setFSlider(QSlider *slider);
    QLabel *sliderLabel() const { return m_sliderLabel; }
    void setSliderLabel(QLabel *label);
    QProgressBar *progressView() const { return m_progress; }
    void setProgressView(QProgressBar *bar);
    QLabel *progressInfo() const { return m_progressInfo; }
    void setProgressInfo(QLabel *label);
    Button *gobackBtn() const { return m_back; }
    void setGobackBtn(Button *button);
    Button *goforwardBtn() const { return m_forward; }
    void setGoforwardBtn(Button *button);
    // The page buttons: one screen or page back and forward. They stand on either side of
    // the page label, over the page like it, and take their presses.
    Button *pageupBtn() const { return m_pageUp; }
    void setPageupBtn(Button *button);
    Button *pagedownBtn() const { return m_pageDown; }
    void setPagedownBtn(Button *button);
    // Whether the back and forward buttons act: they step through the document's reading
    // history, which a card review does not show. While they do not, they look disabled
    // whatever the history holds; the counts of the last history change are kept for when they
    // act again.
    void setHistoryApplies(bool applies);
    bool historyApplies() const { return m_historyApplies; }
    QWidget *paletteContextMenu() const { return m_palette; }
    // The open pen palette: a menu without a parent joins the bar; one placed in another view
    // (the study board's) stays there and still takes the bar's presses over it.
    void setPaletteContextMenu(QWidget *menu);
    Button *lineBtn() const { return m_lineBtn; }
    void setLineBtn(Button *b) { m_lineBtn = b; }
    Button *eraserBtn() const { return m_eraserBtn; }
    void setEraserBtn(Button *b) { m_eraserBtn = b; }
    Button *paletteBtn() const { return m_paletteBtn; }
    void setPaletteBtn(Button *b) { m_paletteBtn = b; }
    // A comment button the bar holds for whoever fills it (the bar itself neither places nor
    // styles it); the pane turns it off for a moment while drawing ends.
    Button *commentBtn() const { return m_commentBtn; }
    void setCommentBtn(Button *b) { m_commentBtn = b; }
    QString lastTheme() const { return m_lastTheme; }

    void layoutSubviews();
    // How far the controls go up over the study board's pen strip: 40 points in note-taking
    // mode with many pen buttons on a narrow reader showing a PDF, else 0.
    int penLift();
    // A control's frame in the bar's coordinates (the labels live in the bar's parent).
    QRect frameInBar(const QWidget *control) const;
    // Who takes a press at a point of the bar: the palette menu, a history button, the slider
    // (only on its thumb) or nobody (nullptr: the page below).
    QWidget *hitTest(const QPoint &point) const;
    // The slider's thumb area in the bar's coordinates, grown by 2 points.
    QRectF sliderThumbArea() const;
    void willAppear();
    void updateUI();
    void updateFocus() {}
    void browseHistoryChanged(const Notification &notification);
    static QImage getWidthImage(float width, bool selected);
    bool isCurrentTopicForum() const { return false; }

signals:
    // The pointer came onto the bar or moves over it without a button held: the pane shows
    // the page controls there, as a tap on the page does.
    void pointerOver();

protected:
    void enterEvent(QEnterEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QlReaderBarHost *host();
    // Hands a mouse event at a point of the bar to the widget below the bar; true when taken.
    bool forwardBelow(QMouseEvent *event, const QPoint &pointInBar);
    void adopt(QWidget *control);
    void adoptFloating(QWidget *label);
    void adoptPageButton(Button *button);
    void placeFloating(QWidget *label, const QRectF &rectInBar);
    void makeRoomForLift(int lift);

    std::unique_ptr<QlReaderBarHost> m_host;
    QPointer<QSlider> m_slider;
    QPointer<QLabel> m_sliderLabel;
    QPointer<QProgressBar> m_progress;
    QPointer<QLabel> m_progressInfo;
    QPointer<Button> m_back;
    QPointer<Button> m_forward;
    QPointer<Button> m_pageUp;
    QPointer<Button> m_pageDown;
    int m_backCount = 0;
    int m_forwardCount = 0;
    bool m_historyApplies = true;
    QPointer<QWidget> m_palette;
    QPointer<Button> m_lineBtn;
    QPointer<Button> m_eraserBtn;
    QPointer<Button> m_paletteBtn;
    QPointer<Button> m_commentBtn;
    QString m_lastTheme;
    bool m_laying = false;
    int m_grownBy = 0;    // points the bar added above its strip for a lifted row
    int m_ownHeight = -1; // the height the bar last gave itself
    QPointer<QWidget> m_forwardTarget; // receives a forwarded press's moves and release
};
