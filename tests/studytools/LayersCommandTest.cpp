// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's layers command on a board with its real document pane: the notebooks of the open
// document in a popover sized by their number, asked for that document; nothing without a
// document or a list to show; the EPUB picture view only over an EPUB document.
#include "../board/DocumentPaneFixture.h"

#include <board/DocumentPaneParts.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/ui/ViewController.h>
#include <reader/BookViewController.h>
#include <studytools/StudyCommands.h>
#include <widgets/QlUIPopoverController.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

const QString kLayersDoc = QStringLiteral("cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd");
const QString kLayersTopic = QStringLiteral("LAYERSTOPIC");

} // namespace

TEST(LayersCommand, ShowsTheNotebooksOfTheOpenDocument)
{
    installStudyCommands();
    PaneFixture f(1000, 800);
    QlUIZizidozevuController &b = *f.board;
    DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    makers.layerSwitcher = nullptr;
    EXPECT_FALSE(b.runCommandIfAvailable(QStringLiteral("viewLayers:"), nullptr)) << "no list to show";
    ASSERT_TRUE(f.openNotebook(kLayersDoc, kLayersTopic));
    EXPECT_FALSE(b.runCommandIfAvailable(QStringLiteral("viewLayers:"), nullptr)) << "still no list";

    QStringList asked;
    const struct
    {
        int listed;
        int height;
    } rows[] = {{5, 5 * 60 + 60 + 44}, {40, int(b.view()->height() * 0.75) + 44}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.listed);
        makers.layerSwitcher = [&asked, &row](const QString &md5, int *listed) -> ViewController * {
            asked << md5;
            *listed = row.listed;
            return new ViewController;
        };
        ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("viewLayers:"), b.layersBtn));
        EXPECT_EQ(asked.last(), f.pane->fBookViewController()->currBookMd5Real());
        QlUIPopoverController *popover = b.popover();
        ASSERT_TRUE(popover);
        EXPECT_EQ(popover->popoverPreferContentSize(), QSize(440, row.height));
    }
    // A PDF is open: the EPUB picture view is not offered.
    EXPECT_FALSE(b.runCommandIfAvailable(QStringLiteral("viewPictures:"), nullptr));
    makers.layerSwitcher = nullptr;
    b.setPopover(nullptr);
}
