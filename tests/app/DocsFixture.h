// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "CraftedZip.h"
#include "ShellFixture.h"

#include <app/AddonLoader.h>
#include <app/DocumentHooks.h>
#include <app/QlPanes.h>

#include <QSet>
#include <QVariantMap>

#include <vector>


// Panes that record what the document handlers ask of them.
class RecordingRoot final : public QlRootController, public QlRootDocumentOpening
{
public:
    using QlRootController::QlRootController;
    bool canProcessKeyDown(const QString &, int, bool *) override { return false; }
    void keyDown(const QString &, int) override {}
    void delayOpenBook(const QVariantMap &request) override { openRequests << request; }
    void delayPopulate() override { ++scans; }
    void populate() override { ++populates; }
    void showMigration() override {}
    void addBookCloudJudge(const QVariantMap &info) override { cloudJudged << info; }

    QList<QVariantMap> openRequests;
    QList<QVariantMap> cloudJudged;
    int scans = 0;
    int populates = 0;
};

class RecordingBoard final : public QlStudyBoard, public QlStudyBoardReview
{
public:
    using QlStudyBoard::QlStudyBoard;
    void clearDelayOCR() override {}
    void playCards() override { ++played; }
    void goRoot(const QVariant &argument) override { wentRoot << argument; }
    bool isViewHidden() const override { return !visible; }
    int studyMode() const override { return mode; }
    int mode = 0;
    QString currTopic() const override { return topic; }
    int displayMode() const override { return display; }
    bool canProcessKeyDown(const QString &, int, bool *) override { return visible; }
    void keyDown(const QString &key, int) override { keys << key; }
    bool visible = false;
    int display = 1;
    QStringList keys;
    QString topic;
    int played = 0;
    QVariantList wentRoot;
};

class RecordingPane final : public QlDocumentPane, public QlDocumentPaneDocuments
{
public:
    using QlDocumentPane::QlDocumentPane;
    void saveBookViewStatus() override { ++viewStatusSaves; }
    void selectTopicOnRect(const QRectF &, const QString &, const QString &) override {}
    void setTempReviewNoteIds(const QStringList &ids) override { reviewLists << ids; }
    QList<QStringList> reviewLists;
    int viewStatusSaves = 0;
};

// Add-ons by folder name: the disabled ones never load.
class RecordingAddons final : public AddonLoader
{
public:
    void loadExtensions(UIKitBridgeAppDelegate *) override { ++normalLoads; }
    bool mayLoad(const QString &path) const override;
    bool loadExtension(UIKitBridgeAppDelegate *, const QString &path) override;
    void unloadExtension(UIKitBridgeAppDelegate *, const QString &) override {}
    QStringList loadedPaths(UIKitBridgeAppDelegate *) const override { return loaded; }
    void switchExtension(UIKitBridgeAppDelegate *, const QString &, bool) override {}
    bool openAddon(UIKitBridgeAppDelegate *, const QString &, bool) override { return false; }

    QSet<QString> disabled;
    QStringList loaded;
    int normalLoads = 0;
};

// A shell with the document handlers installed, recording panes and a private documents folder.
class DocsShell
{
public:
    DocsShell();
    ~DocsShell();
    bool launch(bool withWindow);
    // Waits for the main window; nullptr when it did not come.
    UIKitBridgeAppDelegate *mainWindow();
    RecordingRoot *root();
    RecordingBoard *board();
    RecordingPane *pane();
    QString documents() const;
    // Writes a file with the given bytes (folders made as needed).
    static void writeFile(const QString &path, const QByteArray &bytes);
    // Writes a one-page PDF showing `text`; different texts make different documents.
    static void writePdf(const QString &path, const QString &text);

    ShellFixture f;
};
