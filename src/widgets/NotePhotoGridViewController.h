// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/ViewController.h>
#include <platform/ui/ZoomingScrollView.h>

#include <QPointer>
#include <QWidget>

#include <optional>

class NotePhoto;
class NotePhotoBrowser;
class NotePhotoProgressView;
class NotePhotoGridViewController;
class QLabel;
class QToolButton;

// One square thumbnail of the grid: the item's picture scaled to fill, a progress ring while
// it loads, the failure picture when it failed (nothing for `emptyImage` items), and a
// selection button in selection mode.
class NotePhotoGridCell : public QWidget
{
    Q_OBJECT
public:
    explicit NotePhotoGridCell(QWidget *parent = nullptr);
    ~NotePhotoGridCell() override;

    NotePhoto *photo() const { return m_photo; }
    void setPhoto(NotePhoto *photo);
    void setGridController(NotePhotoGridViewController *grid);
    void setSelectionMode(bool on) { m_selectionMode = on; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool on);
    quint64 index() const { return m_index; }
    // Names the cell for screen readers by its place ("Picture 3").
    void setIndex(quint64 index);
    QImage thumbnail() const { return m_image; }

    void displayImage();
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void showImageFailure();
    void hideImageFailure();
    void selectionButtonPressed();
    void prepareForReuse();

    NotePhotoProgressView *loadingIndicator() const { return m_loading; }
    QLabel *loadingError() const { return m_error; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<NotePhoto> m_photo;
    QPointer<NotePhotoGridViewController> m_grid;
    QImage m_image;
    NotePhotoProgressView *m_loading = nullptr;
    QLabel *m_error = nullptr;
    QToolButton *m_selectedButton = nullptr;
    bool m_selectionMode = false;
    bool m_isSelected = false;
    bool m_pressed = false;
    quint64 m_index = 0;
};

// The scrolling grid of square thumbnails of all the browser's items. Choosing a cell makes
// its item the browser's current page and returns to the page strip. Cells are reused as they
// scroll; a cell that leaves the screen cancels its item's download.
class NotePhotoGridViewController : public ViewController, private ZoomingScrollViewDelegate
{
    Q_OBJECT
public:
    explicit NotePhotoGridViewController(NotePhotoBrowser *browser, QObject *parent = nullptr);
    ~NotePhotoGridViewController() override;

    double columns = 3, columnsL = 5, margin = 0, marginL = 0, gutter = 1, gutterL = 2;
    bool selectionMode = false;
    // Where to scroll first (the browser hands back the last position); none: not set.
    std::optional<QPointF> initialContentOffset;

    NotePhotoBrowser *browser() const { return m_browser; }
    double getColumns() const;
    double getMargin() const;
    double getGutter() const;
    // The side of a square cell for the current width.
    int cellSide() const;
    QRect frameForCellAtIndex(quint64 index) const;

    void adjustOffsetsAsRequired();
    void performLayout();
    void reloadData();
    void didSelectItemAtIndex(quint64 index);
    QList<NotePhotoGridCell *> visibleCells() const { return m_visible; }
    ZoomingScrollView *collectionView() const { return m_scroll; }

protected:
    void loadView() override;
    void viewWillLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;
    // A click on a cell that did not scroll the grid chooses that cell.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollViewDidScroll(ZoomingScrollView *) override;
    void tileCells();

    QPointF m_pressAt;
    bool m_clickPending = false;

    QPointer<NotePhotoBrowser> m_browser;
    QPointer<ZoomingScrollView> m_scroll;   // owned by the root widget, which may go first
    QList<NotePhotoGridCell *> m_visible;
    QList<NotePhotoGridCell *> m_reusable;
};
