// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What a tapped hot word shows in the study board's floating popover, by kind: the notes of
// the current notebook that carry a hashtag (a read-only outline list), the web page of a
// link (browsing profile; only http and https load) or the dictionary notes titled by a word
// (note cards). Links and words get a round button at the lower right: open the page with the
// system's browser, or search the word in the notes search pane. Main thread.

#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DigestTableView;
class NoteCardView;
class QAbstractButton;
class QLabel;
class QWebEngineView;
class QlModelTool;

// What the view reads of its study board, taken when it is made (the board fills it in: it
// sits above this library).
struct HotWordContext
{
    QString topicid;                     // the current notebook
    QStringList dictionaryTopicIds;      // the board's dictionary notebooks
    std::shared_ptr<QlModelTool> tool;   // null: the process-wide one
    // Closes the board's floating popover that shows the view; unset: no board.
    std::function<void()> dismissPopover;
    // Shows the board's notes search in its research mode with this text; unset: no board.
    std::function<void(const QString &search)> searchNotes;
};

class HotWordViewController final : public ViewController
{
    Q_OBJECT
public:
    enum Kind { Hashtag = 1, WebLink = 2, TitleWord = 3 };

    HotWordViewController(const QString &hotWord, int type, HotWordContext context,
                          QObject *parent = nullptr);
    ~HotWordViewController() override;

    QString hotWord() const { return m_hotWord; }
    int type() const { return m_type; }
    DigestTableView *tagView() const;
    QWebEngineView *webView() const;
    NoteCardView *noteView() const;
    QWidget *opBack() const { return m_opBack; }
    QAbstractButton *opButton() const { return m_opButton; }
    // The progress overlay while the page loads (null otherwise).
    QWidget *hud() const { return m_hud; }

    // The operation button's action.
    void operation();
    void refreshTheme();

    // "word ###MAPHASH" and the last four characters of the notebook identifier, upper case.
    static QString titleSearchText(const QString &word, const QString &topicid);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void webViewDidStartLoad();
    void webViewDidFinishLoad();
    void placeOperationButton();
    void applyColours();

    QString m_hotWord;
    int m_type;
    HotWordContext m_context;
    QPointer<DigestTableView> m_tagView;
    QPointer<QWebEngineView> m_webView;
    QPointer<NoteCardView> m_noteView;
    QPointer<QWidget> m_opBack;
    QPointer<QAbstractButton> m_opButton;
    QPointer<QWidget> m_hud;
    QPointer<QLabel> m_refused;
};
