// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "BoardFixture.h"

#include <board/QlUIDetailViewController.h>

#include <QWidget>

class QlBook;

// A launched shell with a window holding a study board and its real document pane, over a
// private store; documents are small PDFs written by the test into the documents folder.
class PaneFixture
{
public:
    // pens > 0: the board starts with that many pen buttons and as many brush buttons.
    PaneFixture(int width = 1000, int height = 800, int pens = 0);
    ~PaneFixture();
    // A PDF of `pages` pages and its document record (saved).
    QlBook *addBook(const QString &md5, int pages = 5);
    // A notebook whose own document is `bookmd5` (saved).
    QlTopic *addTopic(const QString &id, const QString &bookmd5 = QString());
    UserDefaults &defaults() { return *shell.defaults; }
    // A notebook `topic` over the document `md5` (both made), opened in the active view.
    bool openNotebook(const QString &md5, const QString &topic, int pages = 5);
    QVariantMap uiStatus() const;
    QString uiStatusPath() const;
    // The pages a view shows at: its current page number, 0 when it shows no document.
    static int pageOf(BookViewController *view);

    ShellFixture shell;
    QlWindow *window = nullptr;
    QWidget *library = nullptr;
    QlUIDetailViewController *pane = nullptr;
    std::unique_ptr<QlUIZizidozevuController> board;
};
