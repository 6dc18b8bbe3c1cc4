// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/Button.h>

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

class QlReaderBarHost;

// The reader's 40-point bar along the top of the document pane: the document's title and
// the guidance, home, documents, mark, contents and font buttons. The document pane makes
// the controls and wires their actions; the bar lays the title out, hides what does not fit,
// colours its buttons for the theme and adapts the home button to the study board's display
// mode. Main thread only.
class QlUINavigationBar final : public QWidget
{
    Q_OBJECT
public:
    // host nullptr: the application's host for the bar's window.
    explicit QlUINavigationBar(QWidget *parent = nullptr);
    explicit QlUINavigationBar(std::unique_ptr<QlReaderBarHost> host, QWidget *parent = nullptr);
    ~QlUINavigationBar() override;

    Button *rootBtn() const { return m_root; }
    void setRootBtn(Button *b);
    Button *homeBtn() const { return m_home; }
    void setHomeBtn(Button *b);
    Button *booksBtn() const { return m_books; }
    void setBooksBtn(Button *b);
    // The title button's touch-down and touch-up also reach touchDown()/touchUp().
    Button *titleBtn() const { return m_titleBtn; }
    void setTitleBtn(Button *b);
    QLabel *title() const { return m_title; }
    void setTitle(QLabel *label);
    Button *markBtn() const { return m_mark; }
    void setMarkBtn(Button *b);
    Button *contentsBtn() const { return m_contents; }
    void setContentsBtn(Button *b);
    Button *fontBtn() const { return m_font; }
    void setFontBtn(Button *b);

    void layoutSubviews();
    void hideRootButton();
    void showRootButton();
    void touchDown(QObject *sender) { Q_UNUSED(sender) }
    void touchUp(QObject *sender) { Q_UNUSED(sender) }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void adopt(QWidget *w);
    QlReaderBarHost *host();

    std::unique_ptr<QlReaderBarHost> m_host;
    QPointer<Button> m_root;
    QPointer<Button> m_home;
    QPointer<Button> m_books;
    QPointer<Button> m_titleBtn;
    QPointer<QLabel> m_title;
    QPointer<Button> m_mark;
    QPointer<Button> m_contents;
    QPointer<Button> m_font;
};
