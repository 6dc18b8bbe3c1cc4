// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;
class QUrl;
class QWidget;

#include <functional>

// A modal alert: a message, an informative text and buttons in order. The answer is the index
// of the button pressed (0 = first).
struct AlertRequest
{
    QString title;
    QString message;
    QString informative;
    QStringList buttons;
};

// A save panel: the proposed file name (without extension), the one extension it allows
// and the folder it opens in. The panel is window-modal over the window of `asking` (the
// active window when none is given), so the program's other windows stay usable.
struct SavePanelRequest
{
    QString proposedName;
    QString extension;
    QString folder;
    QWidget *asking = nullptr;
};

// The shell's modal dialogs and hand-offs to the desktop, behind one interface so tests answer
// them without a screen. Main thread only.
class AppPrompts
{
public:
    virtual ~AppPrompts();
    virtual int runAlert(const AlertRequest &request) = 0;
    // Tells the user something without waiting for an answer: for failures of work the user
    // is not waiting on (a deferred open, a scan), whose alert must never hold the main thread.
    // The same message is not stacked while it is still shown.
    virtual void showNotice(const AlertRequest &request);
    // Opens a web address or file with the desktop's handler.
    virtual void openUrl(const QUrl &url) = 0;
    // The path the user chose, empty when cancelled. Without a panel nothing is chosen.
    virtual QString runSavePanel(const SavePanelRequest &request);
    // Shows a file selected in the desktop's file manager (its folder where that is all the
    // desktop can do).
    virtual void showInFileManager(const QString &path);

    // Message boxes over the active window, and QDesktopServices.
    static std::shared_ptr<AppPrompts> desktop();
    // Runs the alert through `preferred`, else the running application's prompts, else the
    // desktop's: for views that may be made before or without an application.
    static int runAlertWith(AppPrompts *preferred, const AlertRequest &request);
};

// Runs a file panel window-modal over the window of `asking` (the active window when none),
// after `setUp` configured it. Answers the chosen files; nothing when cancelled, or when that
// window closed while the panel was open (the panel goes with it).
QStringList runFilePanel(QWidget *asking, const std::function<void(QFileDialog &)> &setUp);
