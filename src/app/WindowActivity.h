// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ActivityContinuation.h"

#include <QPointer>

class UIKitBridgeAppDelegate;

// The window side of activity continuation: answers from the window's panes (study board,
// document pane, root controller and its library) and keeps the continuation of the window.
// Owned by the window's interface delegate; main thread only.
class WindowActivity final : public ActivityWindow
{
public:
    explicit WindowActivity(UIKitBridgeAppDelegate *delegate);
    ~WindowActivity() override;

    ActivityContinuation &continuation() { return m_continuation; }

    // Routes every window's activity requests ({"type", "title", "keywords", "info"}: the
    // main window's saved activity, a scene window's file) to that window's continuation.
    static void install();

    void activateWindow() override;
    bool libraryContinueUserActivity(const QlUserActivity &activity) override;
    QObject *rootController() override;

    void restoreFromBackupInfo(const QVariantMap &info) override;
    void setScrollPosOfTopic(const QString &topicid, const QVariantMap &scrollPos) override;
    QString studyBoardTopicId() override;
    void loadScrollPos() override;
    double studyBoardWidth() override;
    int displayMode() override;
    void setBookSplitMode(int mode) override;
    int contextIndex() override;
    void setContextIndex(int index) override;
    bool studyBoardVisible() override;
    void goRoot() override;

    void setHandoffBookLocation(const QString &bookmd5, int page, double percent,
                                const QString &mark) override;
    QString currentDocumentMd5() override;
    QString currentDocumentTopicId() override;
    bool currentDocumentIsEpub() override;
    void openEpubPage(int page, double percent) override;
    void setPageAtIndex(int index) override;
    void delayFocusNote(const QString &noteid) override;

    void processShareNotebook(const QString &messageBody, const QString &address) override;

private:
    QPointer<UIKitBridgeAppDelegate> m_delegate;
    ActivityContinuation m_continuation;
};
