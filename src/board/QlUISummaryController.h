// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/QlUIKeyProcess.h>
#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QWidget>

class Button;
class QLabel;
class QLineEdit;
class QTreeView;
class QProgressBar;
class QlSearchGridView;
class QlUIDetailViewController;

// The summary panel's container view.
class QlUISummaryView final : public QWidget
{
    Q_OBJECT
public:
    explicit QlUISummaryView(QWidget *parent = nullptr);
    QLabel *contentsLabel() const { return m_contentsLabel; }

signals:
    // Its size changed, or it came on screen (in the contents popover or the docked search,
    // which lay its row out differently even at one size).
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_contentsLabel = nullptr;
};

// The summary panel of a window's document pane: it holds the pane's contents table, the
// search results grid, the search field and a thin progress bar, which the pane's document
// search fills and drives, and adds a Done button (closing the board's docked search in
// documents), an OCR switch and a hidden skim button. The pane makes one when it loads and
// keeps it; it shows as the pane's contents popover or inside the board's search in documents.
// Main thread only.
class QlUISummaryController final : public ViewController, public QlUIKeyProcess
{
    Q_OBJECT
public:
    // The key: YES means document search leaves recognised text out; a missing entry reads NO.
    static const QString kDisableOcrKey;

    explicit QlUISummaryController(QlUIDetailViewController *pane);
    ~QlUISummaryController() override;

    QTreeView *fSummaryTableView() const { return m_summaryTable; }
    QlSearchGridView *fSearchTableView() const { return m_searchTable; }
    QLineEdit *fSearchBar() const { return m_searchBar; }
    Button *fSkimBtn() const { return m_skimBtn; }
    Button *closeSearchButton() const { return m_closeSearchButton; }
    Button *ocrButton() const { return m_ocrButton; }
    int startDisplayMode() const { return m_startDisplayMode; }
    void setStartDisplayMode(int mode) { m_startDisplayMode = mode; }

    // The container below the pane's own title row (the tabs), where the lists and the search
    // row are laid out.
    QlUISummaryView *summaryView() const { return m_summaryView; }
    // The title row above the container; the pane puts its tabs in it.
    QWidget *titleView() const { return m_titleView; }

    void doneSearch();
    void ocrSearch();

    // The panel takes no keys, so the window passes them on.
    bool canProcessKeyDown(const QString &input, int flags, bool *checked) override;
    void keyDown(const QString &input, int flags) override;

    void viewWillLayoutSubviews() override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void applyDoneColours();
    // Whether the panel shows inside the board's search in documents placed in the root view.
    bool inDockedDocumentSearch() const;
    // The docked panel's expand/collapse item: only when the panel sits in the root's own
    // summary panel, which covers the board or the notebook pane's area.
    void updateExpandItem();

    QPointer<QlUIDetailViewController> m_pane;
    QTreeView *m_summaryTable = nullptr;
    QlSearchGridView *m_searchTable = nullptr;
    QLineEdit *m_searchBar = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_titleView = nullptr;
    QlUISummaryView *m_summaryView = nullptr;
    QPointer<Button> m_skimBtn;
    QPointer<Button> m_closeSearchButton;
    QPointer<Button> m_ocrButton;
    int m_startDisplayMode = 0;
};
