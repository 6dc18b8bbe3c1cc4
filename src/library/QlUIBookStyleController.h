// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The "Styles" popover of the document pane: the EPUB font family, size and line spacing, the
// page layout and the application's colour theme. It keeps no settings: every control writes
// through to the reader of its window or to the application delegate. Main thread only.

#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class FlatSegmentedControl;
class QLabel;
class QListWidget;
class QPushButton;

// What the popover reads and writes; the default goes to the reader of the window's document
// pane and to the application delegate.
class BookStyleHost
{
public:
    virtual ~BookStyleHost();
    enum Kind { Epub, Pdf, Video, None };
    virtual Kind kind();
    virtual int epubFontSize();
    virtual void setEpubFontSize(int size);
    virtual QString epubFontName();
    virtual void setEpubFontName(const QString &name);
    virtual int pageLayout();
    // Every reader of the pane toggles its layout.
    virtual void transLayoutDir();
    virtual QString currentTheme();
    virtual void setCurrentTheme(const QString &name);
    virtual int rootViewHeight();
    // The board shows the document before a change that would otherwise go unseen.
    virtual void showDocument();
    // The document pane's frame in its window: where the layout message shows.
    virtual QRect paneFrame();
    virtual void openSettings();

    QPointer<QWidget> window;
};

class QlUIBookStyleController final : public ViewController
{
    Q_OBJECT
public:
    explicit QlUIBookStyleController(std::shared_ptr<BookStyleHost> host = nullptr, QObject *parent = nullptr);
    ~QlUIBookStyleController() override;

    static const QStringList &fontList();
    static const QList<int> &fontSizeList();
    // The reader's font name for a family and a line-spacing segment, and back.
    static QString fontName(const QString &family, int segment);
    static int segmentOfFontName(const QString &name);
    static int themeSegment(const QString &theme);

    QPushButton *smallFontBtn() const { return m_small; }
    QPushButton *largeFontBtn() const { return m_large; }
    QListWidget *fontTableView() const { return m_fonts; }
    FlatSegmentedControl *lineHeight() const { return m_lineHeight; }
    FlatSegmentedControl *pageLayout() const { return m_pageLayout; }
    FlatSegmentedControl *uiTheme() const { return m_theme; }
    QPushButton *settingBtn() const { return m_setting; }
    QString currentFont() const { return m_currentFont; }

    // Reads the reader's state (what showing the popover does).
    void refreshFromReader();
    void smallFont();
    void largeFont();
    void selectFont(int row);
    void lineHeightChanged(int segment);
    void pageLayoutChanged();
    void themeChanged(int segment);
    void moreSettings();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    void reloadFonts();
    void post(const QString &name, const QVariantMap &info = {});

    std::shared_ptr<BookStyleHost> m_host;
    QPushButton *m_small = nullptr;
    QPushButton *m_large = nullptr;
    QListWidget *m_fonts = nullptr;
    QLabel *m_lineHeightPrompt = nullptr;
    QLabel *m_viewPrompt = nullptr;
    QLabel *m_themePrompt = nullptr;
    FlatSegmentedControl *m_lineHeight = nullptr;
    FlatSegmentedControl *m_pageLayout = nullptr;
    FlatSegmentedControl *m_theme = nullptr;
    QPushButton *m_setting = nullptr;
    QString m_currentFont;
};
