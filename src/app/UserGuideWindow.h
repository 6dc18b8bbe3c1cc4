// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

// Help ▸ User Guide: the user's guide built into the program (share/doc/user-guide.md, a
// resource), shown as formatted text in a window of its own that stays open beside the main
// window.
class UserGuideWindow final : public QDialog
{
    Q_OBJECT
public:
    // Where the guide is read from; empty when the program was built without it.
    static QString guidePath();
    // Shows the one window (made on first use, raised afterwards); false without a guide.
    static bool showGuide(QWidget *near);
    // The guide as a reader sees it: its licence tag and HTML comments (notes for whoever
    // edits the file) left out, code blocks kept as they stand.
    static QString readableMarkdown(const QString &markdown);

    explicit UserGuideWindow(const QString &path, QWidget *parent = nullptr);
    bool loaded() const { return m_loaded; }

private:
    QTextBrowser *m_text = nullptr;
    bool m_loaded = false;
};
