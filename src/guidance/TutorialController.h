// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The tutorial: a modal sheet whose home shows a picture over a two-by-two grid of the four
// steps (highlighting, note taking, organising, flashcards); a step opens the pager at that
// step. The pager holds the four pages side by side; each page plays a short looping movie of
// its step above a short text, and only the current page's movie runs. Previous and next
// buttons and swiping move between the pages; Skip ends the walk-through. Main thread only.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QDialog>

#include <array>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class MediaPlayback;
class NotePage;
class QTemporaryDir;

namespace guidance {

// The movie area of a page: the movie painted from its frames, so what is shown is what the
// window paints (offscreen too). A missing movie leaves the area empty.
class TutorialVideoView final : public QWidget
{
    Q_OBJECT
public:
    explicit TutorialVideoView(QWidget *parent = nullptr);
    ~TutorialVideoView() override;
    // A looping player of the resource file; false when it is missing or nothing can play.
    bool playerWithResource(const QString &fileName);
    bool hasMovie() const { return m_player != nullptr; }
    void playFromStart();
    void pause();
    bool isPlaying() const { return m_playing; }
    qint64 position() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void releasePlayer();

    std::unique_ptr<MediaPlayback> m_player;
    QImage m_frame;
    bool m_playing = false;
};

class TutorialPageView final : public QWidget
{
    Q_OBJECT
public:
    explicit TutorialPageView(QWidget *parent = nullptr);
    ~TutorialPageView() override;
    TutorialVideoView *videoView() const { return m_video; }
    // The text's view (an empty one where this program cannot show web pages).
    QWidget *webView() const { return m_web; }
    // Fills the page template with the page colour, the text colour, the content width and the
    // text, each by its name, and shows it.
    void loadContent(const QString &text);
    QString html() const { return m_html; }

    // The template's placeholders filled (a "%" or a placeholder-like text in a value is
    // taken as it stands).
    static QString fillTemplate(const QString &pageTemplate, const QString &pageColor,
                                const QString &textColor, const QString &width, const QString &text);
    // "#RRGGBB" of a colour, each component times 255 truncated.
    static QString hexColor(const QColor &color);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TutorialVideoView *m_video;
    NotePage *m_page;
    QWidget *m_web;
    std::unique_ptr<QTemporaryDir> m_pageDir;
    QString m_html;
};

class TutorialPageController final : public QWidget
{
    Q_OBJECT
public:
    explicit TutorialPageController(QWidget *parent = nullptr);
    ~TutorialPageController() override;

    TutorialPageView *page(int k) const { return m_pages.at(k); }
    QPushButton *prevButton() const { return m_prev; }
    QPushButton *nextButton() const { return m_next; }
    QScrollArea *scrollView() const { return m_scroll; }
    int index() const { return m_index; }
    QString title() const { return m_title; }

    void setIndex(int index);
    void prevNote();
    void nextNote();
    void refreshPlay(int index);
    void delayLoadPlayers();

    // Where the movies are read (default: the application's tutorial folder).
    static void setMovieFolder(const QString &folder);
    static QString movieFolder();

signals:
    void titleChanged(const QString &title);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void replacePages();
    void scrolled();
    void delayRefreshPlayInScroll();

    QScrollArea *m_scroll;
    QWidget *m_content;
    std::array<TutorialPageView *, 4> m_pages{};
    QPushButton *m_prev;
    QPushButton *m_next;
    int m_index = 0;
    QSize m_lastSize{0, 0};
    QString m_title;
    bool m_scrolling = false;
    bool m_replaceOnRefresh = false;
    // The way the last wheel step went (-1 back, 1 on, 0 none): a swipe that stops halfway
    // settles on the page it was heading for.
    int m_swipeDirection = 0;
};

class TutorialHomeController final : public QDialog
{
    Q_OBJECT
public:
    explicit TutorialHomeController(QWidget *parent = nullptr);

    QPushButton *stepButton(int k) const { return m_steps.at(k); }
    QLabel *logoImage() const { return m_logo; }
    QWidget *verticalLine() const { return m_vertical; }
    QWidget *horizontalLine() const { return m_horizontal; }
    QWidget *homeView() const { return m_home; }
    TutorialPageController *pageController() const { return m_pager; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *backButton() const { return m_back; }
    // On the home only: the pages have Skip in its place.
    QPushButton *closeButton() const { return m_close; }
    bool pagerShown() const;

    // Opens the pager at step k (0 to 3).
    void step(int k);
    // Ends the walk-through (the root's endWalkThrough: with no document ever added, the
    // library then points at its add button).
    void endWalkThrough();

    static QColor selectionColor();
    // The picture of step k (0 to 3), black on transparent; the buttons show it tinted.
    static QImage stepImage(int k);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutHome();

    QStackedWidget *m_stack;
    QWidget *m_home;
    QLabel *m_logo;
    std::array<QPushButton *, 4> m_steps{};
    QWidget *m_vertical;
    QWidget *m_horizontal;
    QWidget *m_bar;
    QLabel *m_barTitle;
    QPushButton *m_back;
    QPushButton *m_skip;
    QPushButton *m_close;
    TutorialPageController *m_pager;
};

} // namespace guidance
