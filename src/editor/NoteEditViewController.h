// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The rich-text page of text comments: our "editor.html" (folder "CKEditor") hosting CKEditor
// instance "editor1", on the web base. It loads the comment into the page, colours it like the
// notebook, sizes it to its view, reads the result back as HTML or plain text, measures the
// rich content, and converts between the page's HTML and the plain text of text comments.
//
// The page is asynchronous: it pushes its content, dirty flag and size over the web channel on
// each change, so editText(), dirty() and htmlSize() answer from the last push; fetchState()
// asks the page once more (measuring formulas at the narrow width) and answers in a callback,
// which is how a closing editor saves. Before the page has loaded everything answers from the
// stored text. Main thread.

#include <platform/ui/ViewController.h>
#include <platform/web/NotePage.h>

#include <QColor>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QTemporaryDir;
class NoteEditViewController;

// What the page calls and hears over the channel ("editorBridge").
class NoteEditBridge final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap settings READ settings CONSTANT)
public:
    explicit NoteEditBridge(NoteEditViewController *owner);
    QVariantMap settings() const;

    Q_INVOKABLE void loaded();
    Q_INVOKABLE void pushState(const QVariantMap &state);
    Q_INVOKABLE void answerState(int token, const QVariantMap &state);

signals:
    void focusRequested();
    void resizeRequested(int width, int height); // width < 0: the full width
    void stateRequested(int token, int height);
    void contentReplaced(const QString &html);

private:
    NoteEditViewController *m_owner;
};

class NoteEditViewController final : public ViewController
{
    Q_OBJECT
public:
    // What the page holds: the content as the editor gives it back (plain text for plain
    // content), its plain rendering (null when the content is plain), the measured size of
    // rich content, and whether it changed.
    struct State
    {
        QString editText;
        QString htmlPlainText;
        QSizeF htmlSize;
        bool dirty = false;
    };

    explicit NoteEditViewController(QObject *parent = nullptr);
    ~NoteEditViewController() override;

    bool contentsLoaded() const { return m_contentsLoaded; }
    // The page (null before the view loads, or where this program cannot show web pages).
    NotePage *webEditor() const { return m_webEditor.data(); }

    // The content: the page's once loaded, else the stored text; plain content comes back as
    // plain text.
    QString editText() const;
    // Before the page loads: the content it will show. After: replaces the page's content.
    // HTML or plain text, told apart by testHtmlPlain().
    void setEditText(const QString &text);
    // The same for text known to be plain (a "<" in it is a character, not markup).
    void setPlainText(const QString &text);
    // The same for a comment's HTML, shown as HTML even when it holds no markup but line
    // and paragraph breaks (escaped, those would show as tags) or entities.
    void setHtml(const QString &html);
    // The plain rendering of rich content; null when the content is plain.
    QString htmlPlainText() const;
    QSizeF htmlSize() const;
    bool dirty() const { return m_dirty; }
    // Asks the page once and answers with what it holds (at once, from the stored text, before
    // the page has loaded; from the last push when the page does not answer in time).
    void fetchState(std::function<void(const State &)> done);
    State currentState() const;

    // Colours of the page; by default the notebook and text colours of the theme.
    void setColors(const QColor &background, const QColor &text);
    QColor backgroundColor() const { return m_background; }
    QColor textColor() const { return m_textColor; }

    void setFocus();
    // Has no effect: the web view sizes its own scrolling.
    void resizeView() {}

    // ----- Conversions -----
    // Plain text as the HTML the page shows: escaped, with its line breaks as <br/>.
    static QString plainTextToHtml(const QString &text);
    static bool testHtmlPlain(const QString &html);
    static QString processPlainText(const QString &html);
    static bool hasMathTex(const QString &html);
    // "#rrggbb" of a colour, each component cut to an integer of 0–255.
    static QString cssColor(const QColor &colour);
    // The editor's height in a view of that size: height - 60 when wider than 600, else - 80.
    static int editorHeight(QSize viewSize);
    // The measured size of rich content: (width, height + 40 + height / 30).
    static QSizeF measuredSize(double offsetWidth, double offsetHeight);

    // The address of the folder the page is served from (a private copy of our page).
    QString pageBaseUrl() const;

signals:
    void contentsLoadedChanged();
    void stateChanged();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    friend class NoteEditBridge;
    void pageLoaded();
    void pagePushed(const QVariantMap &state);
    void pageAnswered(int token, const QVariantMap &state);
    State stateFrom(const QString &content, QSizeF size) const;
    void setContent(const QString &text, bool plain);
    // What the page shows: the stored content, plain text as HTML.
    QString pageContent() const;
    int fullHeight() const;

    // Goes with the view, which its parent widget may take down before this controller.
    QPointer<NotePage> m_webEditor;
    NoteEditBridge *m_bridge = nullptr;
    std::unique_ptr<QTemporaryDir> m_pageDir;
    bool m_contentsLoaded = false;
    QString m_editText;         // stored content until the page loads, then its last push
    bool m_plainStored = false; // m_editText is plain text not yet through the page
    QSizeF m_htmlSize;
    bool m_dirty = false;
    QColor m_background;
    QColor m_textColor;
    int m_nextToken = 1;
    struct Pending
    {
        int token;
        std::function<void(const State &)> done;
    };
    QList<Pending> m_pending;
};
