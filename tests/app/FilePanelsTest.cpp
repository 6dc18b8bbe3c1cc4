// SPDX-License-Identifier: AGPL-3.0-or-later
// File panels (Import, the backup save panels, scripts' panels) open window-modal over the
// window that asked for them, so the program's other windows stay usable; a panel whose window
// closes while it waits answers nothing; a save panel starts in the folder it is given.
#include <app/AppPrompts.h>
#include <app/DocumentImport.h>
#include <platform/ui/FilePanelFolder.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

struct PanelSeen
{
    bool shown = false;
    QPointer<QWidget> over;
    Qt::WindowModality modality = Qt::NonModal;
};

// Watches for the file panel a call opens, notes the window it sits over and its modality,
// then hands it to `end`. Stops watching when it goes out of scope.
class PanelWatch
{
public:
    PanelWatch(PanelSeen *seen, std::function<void(QFileDialog *)> end)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, seen, end] {
            auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!panel || !panel->isVisible())
                return;
            m_timer.stop();
            seen->shown = true;
            seen->over = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
            seen->modality = panel->windowModality();
            end(panel);
        });
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

struct Windows
{
    std::unique_ptr<QWidget> asking = std::make_unique<QWidget>();
    std::unique_ptr<QWidget> active = std::make_unique<QWidget>();
    QPushButton *button = nullptr;

    Windows()
    {
        asking->setWindowTitle(QStringLiteral("asking"));
        active->setWindowTitle(QStringLiteral("active"));
        button = new QPushButton(QStringLiteral("Import"), asking.get());
        asking->resize(400, 300);
        active->resize(400, 300);
        asking->show();
        active->show();
        active->activateWindow();
        (void)QTest::qWaitForWindowActive(active.get());
    }
};

struct OwnerCase
{
    const char *name;
    bool savePanel;   // the save panel of the prompts, else the Import panel
    bool fromButton;  // asked from a button of the asking window, else by no one
    bool overAsking;  // expected over the asking window, else over the active one
};

class FilePanelOwner : public testing::TestWithParam<OwnerCase>
{};

TEST_P(FilePanelOwner, OpensWindowModalOverTheWindowThatAsked)
{
    const OwnerCase &c = GetParam();
    Windows w;
    QWidget *from = c.fromButton ? w.button : nullptr;
    PanelSeen seen;
    {
        PanelWatch watch(&seen, [](QFileDialog *panel) { panel->reject(); });
        if (c.savePanel) {
            QTemporaryDir folder;
            SavePanelRequest request;
            request.proposedName = QStringLiteral("Backup");
            request.extension = QStringLiteral("corvanellebackup");
            request.folder = folder.path();
            request.asking = from;
            EXPECT_TRUE(AppPrompts::desktop()->runSavePanel(request).isEmpty());
        } else {
            DocumentImport::importBooks(from);
        }
    }
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.over.data(), c.overAsking ? w.asking.get() : w.active.get());
    EXPECT_EQ(seen.modality, Qt::WindowModal);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, FilePanelOwner,
    testing::Values(OwnerCase{"ImportFromAnotherWindow", false, true, true},
                    OwnerCase{"ImportAskedByNoOne", false, false, false},
                    OwnerCase{"SaveFromAnotherWindow", true, true, true},
                    OwnerCase{"SaveAskedByNoOne", true, false, false}),
    [](const testing::TestParamInfo<OwnerCase> &info) { return std::string(info.param.name); });

TEST(FilePanel, SavePanelStartsInItsFolderNotWhereTheLastPanelWent)
{
    Windows w;
    QTemporaryDir imported;
    QTemporaryDir downloads;
    // An import chose a file elsewhere just before.
    FilePanelFolder::remember(imported.filePath(QStringLiteral("book.pdf")));
    PanelSeen seen;
    QString shown;
    {
        PanelWatch watch(&seen, [&shown](QFileDialog *panel) {
            shown = panel->directory().absolutePath();
            panel->reject();
        });
        SavePanelRequest request;
        request.proposedName = QStringLiteral("Notes");
        request.extension = QStringLiteral("docx");
        request.folder = downloads.path();
        request.asking = w.button;
        EXPECT_TRUE(AppPrompts::desktop()->runSavePanel(request).isEmpty());
    }
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(QDir::cleanPath(shown).toStdString(),
              QDir::cleanPath(downloads.path()).toStdString());
    // The import's folder is still the one the next open panel starts in.
    EXPECT_EQ(FilePanelFolder::start().toStdString(),
              QDir::cleanPath(imported.path()).toStdString());
}

TEST(FilePanel, AnswersNothingWhenItsWindowClosesWhileItWaits)
{
    Windows w;
    QTemporaryDir folder;
    PanelSeen seen;
    QStringList chosen = {QStringLiteral("unset")};
    {
        PanelWatch watch(&seen, [&w, &folder](QFileDialog *panel) {
            panel->selectFile(folder.filePath(QStringLiteral("kept.corvanellebackup")));
            w.asking.reset();
        });
        chosen = runFilePanel(w.button, [&folder](QFileDialog &panel) {
            panel.setAcceptMode(QFileDialog::AcceptSave);
            panel.setDirectory(folder.path());
        });
    }
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(chosen.isEmpty());
}

} // namespace
