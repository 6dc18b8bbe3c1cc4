// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The popup of a note's link into a chapter of the open EPUB book: a framed panel over the
// document pane with "Close" and "Go to Highlight" in its header, and below them the linked
// chapter rendered as the reader renders it, with the notes of that page, scrolled to the
// link's anchor. "Go to Highlight" opens the link in the reader itself. The side-notes column
// makes it through the maker this library registers, and removes it on "CancelPopupLink".
// Main thread only.

#include "EPubWebView.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

#include <QPushButton>
class QlBookNote;

class CustomWebview : public EPubWebView
{
    Q_OBJECT
public:
    // What the popup needs of the reader for a link's file.
    struct Target
    {
        int index = -1;         // chapter of the open book; -1: not part of it
        int pageNo = 0;         // stored page number of the chapter
        bool cover = false;     // the file is the book's cover page
        double fontSize = 116;
        QString fontName;
        QString backgroundColor = QStringLiteral("#FFFFFF");
        QList<QlBookNote *> notes; // the notes drawn on that page
    };
    using Lookup = std::function<Target(const QString &path)>;

    explicit CustomWebview(QWidget *parent = nullptr);

    void setLookup(Lookup lookup) { m_lookup = std::move(lookup); }
    // Asked with the link when "Go to Highlight" is pressed.
    std::function<void(const QUrl &)> openInReader;

    QUrl url() const { return m_url; }
    // Loads the link's chapter (a local file address with an optional fragment); none: nothing.
    void setUrl(const QUrl &url);
    QString fragment() const { return m_fragment; }
    void setLocationBtn(QPushButton *button) { m_locationBtn = button; }
    QPushButton *locationBtn() const { return m_locationBtn; }
    void goToPage();

    // Arrow keys without modifiers scroll by a screenful less 36 points.
    static bool canProcessKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The scroll offset an arrow key leads to from `y`, in a view of height `bounds` over
    // content of height `content`.
    static double arrowOffset(int key, double y, double bounds, double content);
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

private:
    void scrollToFragment();

    Lookup m_lookup;
    QUrl m_url;
    QString m_fragment;
    QPointer<QPushButton> m_locationBtn;
};

class LinkPopupView : public QWidget
{
    Q_OBJECT
public:
    // `frame` in the parent's coordinates; with the side-notes column open beside the document
    // (`hasNoteLine`), the panel leaves its `notelineWidth` free.
    LinkPopupView(const QRectF &frame, bool hasNoteLine, double notelineWidth, QWidget *parent = nullptr);
    ~LinkPopupView() override;

    QWidget *editFrameView() const { return m_editFrame; }
    CustomWebview *contentsLabel() const { return m_contents; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *locationButton() const { return m_location; }
    void closePopupLink();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_editFrame = nullptr;
    CustomWebview *m_contents = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_location = nullptr;
};

// Registers the maker the side-notes column opens link popups with.
void installLinkPopupMaker();
