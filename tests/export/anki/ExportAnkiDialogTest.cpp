// SPDX-License-Identifier: AGPL-3.0-or-later
#include <export/anki/AnkiCollection.h>
#include <export/anki/AnkiOptionsPresenter.h>
#include <export/anki/AnkiPackageReader.h>
#include <export/anki/ExportAnkiViewController.h>

#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/foundation/ZipWriter.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/FlatSegmentedControl.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <zip.h>

namespace {

// Goes through the settings store rather than the dialog, so it shows what was really written.
// When decoding fails, valueOr gives an invalid QVariant and toMap an empty map, and the caller's
// comparison then fails instead of the helper.
QVariantMap storedOptions(UserDefaults &settings)
{
    return Archive::decodeAs(settings.dataForKey("quillon_exportankisetting3"), Archive::Type::Map)
        .valueOr(QVariant())
        .toMap();
}

// A package whose note type has the given fields, made with our own collection writer.
QString makePackage(const QString &folder, const QString &name, const QStringList &fields)
{
    // A field's place in the list is also its "ord": {"Word", "Meaning"} gives ord 0 and ord 1.
    QVariantList flds;
    for (int i = 0; i < fields.size(); ++i)
        flds << QVariantMap{{"name", fields[i]}, {"ord", i}};
    // Two note types, the second with a higher id and no fields, so a test can tell which one was
    // picked as the template: it expects "Vocabulary", id 1500.
    const QVariantMap models{{"1500", QVariantMap{{"name", "Vocabulary"}, {"flds", flds}}},
                             {"2500", QVariantMap{{"name", "Later"}, {"flds", QVariantList()}}}};
    // The collection is written to a folder beside the package, "deck.apkg.d" for "deck.apkg", so
    // that folder and archive never share a path.
    const QString work = QDir(folder).filePath(name + ".d");
    QDir().mkpath(work);
    AnkiCollection::Collection c;
    c.modelsJson = compactJson(models);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. After a failure the path is still returned.
    EXPECT_TRUE(AnkiCollection::write(QDir(work).filePath("collection.anki2"), c, {}).ok());
    const QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(ZipWriter::zipFolder(work, path).ok());
    return path;
}

// A zip with the given raw entry names (ZipWriter refuses unsafe names; a downloaded package
// need not).
QString makeRawZip(const QString &path, const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // Mode 0 starts a new archive instead of appending to an existing one.
    zipFile z = zipOpen64(QFile::encodeName(path).constData(), 0);
    for (const auto &[name, data] : entries) {
        // The name goes in byte for byte, with "../" parts kept. Entries must be opened, written
        // and closed one at a time, since minizip writes to the entry currently open.
        zipOpenNewFileInZip64(z, name.constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, 1, 0);
        zipWriteInFileInZip(z, data.constData(), unsigned(data.size()));
        zipCloseFileInZip(z);
    }
    // Closing writes the central directory; without it the file could not be read as a zip.
    zipClose(z, nullptr);
    return path;
}

// Each test gets a fresh settings file in its own temporary folder and a dialog whose alerts and
// exports are recorded instead of acted on. SetUp sizes the view but does not show it, so a test
// decides itself when the first showing happens.
class ExportAnkiDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        settings = std::make_unique<UserDefaults>(dir.filePath("settings.plist"));
        dialog = std::make_unique<ExportAnkiViewController>(settings.get());
        exportAction = new QAction("Export", dialog.get());
        dialog->setExportAction(exportAction);
        dialog->setAlertHandler([this](const QString &m) { alerts << m; });
        dialog->setExportHandler([this](const QVariantMap &info) { exported = info; });
        dialog->view()->resize(300, 420);
    }
    void screenshot(const char *name)
    {
        // Does nothing unless the environment names a folder, so ordinary runs write no images.
        const QByteArray folder = qgetenv("CORVANELLE_SCREENSHOTS");
        if (!folder.isEmpty())
            dialog->view()->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // dialog goes before the settings it holds by plain pointer, and the folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<ExportAnkiViewController> dialog;
    // Owned by the dialog, its QObject parent; not to be deleted here.
    QAction *exportAction = nullptr;
    QStringList alerts;
    QVariantMap exported;
};

TEST_F(ExportAnkiDialog, FirstShowingStoresTheDefaultsAndTheOcclusionSwitchHidesTheModes)
{
    dialog->view()->show();
    // No control has been touched yet, so the stored map can only come from the showing itself.
    EXPECT_EQ(storedOptions(*settings), ExportAnkiViewController::defaultSettings());
    EXPECT_TRUE(dialog->exportOcclusionSwitch()->isChecked());
    EXPECT_FALSE(dialog->hideFlagsControl()->isHidden());
    EXPECT_TRUE(dialog->templateButton()->isHidden());
    EXPECT_FALSE(dialog->exportCVLinkSwitch()->isHidden());
    EXPECT_TRUE(exportAction->isEnabled());
    // findChildren searches at every depth, so nested buttons and segmented controls must carry an
    // accessible name too. The class name is printed to help find one that does not.
    for (QWidget *w : dialog->view()->findChildren<QWidget *>())
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<FlatSegmentedControl *>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }
    screenshot("anki-options-default.png");

    dialog->exportOcclusionSwitch()->setChecked(false);
    EXPECT_TRUE(dialog->hideFlagsControl()->isHidden());
    // With the switch off, the value stored under this key is true, not false.
    EXPECT_EQ(storedOptions(*settings).value("ExportOneOcclusion"), true);
    // The index is set before the signal is emitted by hand, so a handler sees 2 whether it reads
    // the control or the argument.
    dialog->hideFlagsControl()->setSelectedSegmentIndex(2);
    emit dialog->hideFlagsControl()->valueChanged(2);
    EXPECT_EQ(storedOptions(*settings).value("HideFlags"), 2);

    // With the default template the export carries neither key, which is how a receiver can tell
    // it from a custom one.
    dialog->exportAnki();
    EXPECT_FALSE(exported.contains("AnkiTemplate"));
    EXPECT_FALSE(exported.contains("FieldsMap"));
}

TEST_F(ExportAnkiDialog, CustomTemplateFromAPackageWithItsFieldMappings)
{
    dialog->view()->show();
    dialog->templateMode()->setSelectedSegmentIndex(1);
    emit dialog->templateMode()->valueChanged(1);
    EXPECT_EQ(dialog->templateButton()->text(), "Select Template");
    EXPECT_EQ(dialog->fieldTable()->count(), 0);
    // Custom mode without a loaded template blocks the export; it is allowed again once the
    // package below is loaded.
    EXPECT_FALSE(exportAction->isEnabled());

    const QString package = makePackage(dir.path(), "deck.apkg", {"Word", "Meaning", "Example"});
    // Replaces the file chooser. The lambda holds the path by reference, so the string must
    // outlive the call to chooseTemplate.
    dialog->setPackageChooser([&] { return package; });
    dialog->chooseTemplate();
    // A successful load gives an alert too, so one alert here does not mean failure.
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(dialog->templateMode()->selectedSegmentIndex(), 1);
    EXPECT_TRUE(dialog->templateButton()->text().contains("Vocabulary"));
    // With no stored mappings, fields are filled by position: Word gets the question, Meaning the
    // whole note, and Example stays empty.
    EXPECT_EQ(dialog->fieldsMapping(), QStringList({"#CardQuestion", "#NoteWhole", ""}));
    EXPECT_EQ(dialog->fieldTable()->count(), 3);
    EXPECT_TRUE(exportAction->isEnabled());
    EXPECT_FALSE(settings->stringForKey("quillon_ankitemplate").isEmpty());

    screenshot("anki-options-custom.png");
    // Choosing title then comment for the third field.
    dialog->editFieldMapping(2);
    FieldMappingViewController *picker = dialog->openPicker();
    ASSERT_NE(picker, nullptr);
    picker->view();
    // Row 4 is selected before row 2, yet the mapping names row 2 first: parts are joined with ";"
    // in list order, not in the order of selection.
    picker->list()->item(4)->setSelected(true); // #NoteComment
    picker->list()->item(2)->setSelected(true); // #NoteTitle
    EXPECT_EQ(picker->fieldMapping(), "#NoteTitle;#NoteComment");
    // The dialog takes over the mapping as soon as the selection changes, with no confirming step.
    EXPECT_EQ(dialog->fieldsMapping().value(2), "#NoteTitle;#NoteComment");
    if (!qgetenv("CORVANELLE_SCREENSHOTS").isEmpty())
        picker->view()->grab().save(QDir(qgetenv("CORVANELLE_SCREENSHOTS")).filePath("anki-field-picker.png"));
    const QStringList stored = Archive::decodeAs(settings->dataForKey("quillon_ankifieldsmapping"),
                                                 Archive::Type::List)
                                   .valueOr(QVariant())
                                   .toStringList();
    EXPECT_EQ(stored, dialog->fieldsMapping());

    dialog->exportAnki();
    EXPECT_EQ(exported.value("FieldsMap").toStringList(), dialog->fieldsMapping());
    // Reads the id back from the exported template. A failure becomes 0, which cannot match 1500.
    EXPECT_EQ(AnkiCollection::noteTypeIdOfModels(exported.value("AnkiTemplate").toString().toUtf8())
                  .valueOr(0),
              1500);

    // Back to the default: the template is forgotten, the stored mappings kept for later.
    dialog->templateMode()->setSelectedSegmentIndex(0);
    emit dialog->templateMode()->valueChanged(0);
    EXPECT_FALSE(dialog->ankiTemplate().has_value());
    EXPECT_TRUE(settings->stringForKey("quillon_ankitemplate").isEmpty());
    EXPECT_FALSE(settings->dataForKey("quillon_ankifieldsmapping").isEmpty());
    // Loading the same package again brings back the edited third mapping instead of the empty
    // default, so stored mappings win over those given by position.
    dialog->loadTemplateFromPackage(package);
    EXPECT_EQ(dialog->fieldsMapping().value(2), "#NoteTitle;#NoteComment");
}

TEST_F(ExportAnkiDialog, UnreadablePackagesSayWhyAndWriteNothingOutside)
{
    dialog->view()->show();
    QFile text(dir.filePath("notes.apkg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a zip");
    text.close();
    EXPECT_FALSE(dialog->loadTemplateFromPackage(text.fileName()));
    // A readable zip that only lacks a collection, so it must give a different message from the
    // file that is no zip at all.
    const QString noCollection =
        makeRawZip(dir.filePath("empty.apkg"), {{"media", "{}"}});
    EXPECT_FALSE(dialog->loadTemplateFromPackage(noCollection));
    // Must be an ASSERT, as both alerts are indexed next.
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts[0].contains("not a zip")) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[1].contains("no collection")) << alerts[1].toStdString();
    EXPECT_FALSE(dialog->ankiTemplate().has_value());

    // A package with a climbing entry beside a collection that is not a database.
    QDir().mkpath(dir.filePath("inner/deeper"));
    // The package lies two folders below the test's folder, so its first entry name, resolved from
    // there, would land on escaped.txt in a folder the test can check.
    const QString evil = makeRawZip(dir.filePath("inner/deeper/evil.apkg"),
                                    {{"../../escaped.txt", "x"}, {"collection.anki2", "garbage"}});
    const Result<QByteArray> read = AnkiPackageReader::readNoteTypes(evil);
    EXPECT_FALSE(read.ok());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("inner/escaped.txt")));

    // A collection larger than the bound is refused before it is written out.
    const QString big = makePackage(dir.path(), "big.apkg", {"A"});
    // The same package is refused with a bound of 100 and read with the default one, so the
    // refusal comes from the bound and not from the content.
    EXPECT_EQ(AnkiPackageReader::readNoteTypes(big, 100).error().code, AnkiPackageReader::TooLarge);
    EXPECT_TRUE(AnkiPackageReader::readNoteTypes(big).ok());
}

} // namespace

// The window's panel: a dialog over its host with Export on the right and Cancel on the left of
// its bar, Export following the template mode, and the template, fields and mappings kept from
// one showing to the next while each showing brings its own configuration.
TEST_F(ExportAnkiDialog, PanelShowsAsADialogAndKeepsItsTemplateBetweenShowings)
{
    // Declared before the panel so that it outlives it.
    QWidget host;
    host.setAccessibleName("Board");
    host.resize(900, 640);
    host.show();
    // The panel has a controller of its own, apart from the fixture's dialog, and shares only the
    // settings with it.
    AnkiOptionsPanel panel(settings.get());
    panel.controller()->setAlertHandler([this](const QString &m) { alerts << m; });
    QVariantMap confirmed;
    int cancels = 0;
    auto show = [&](const QVariantMap &config) {
        return panel.present(&host, config, AnkiOptionsPanel::preferredSize(true, host.width()),
                             &host, [&](const QVariantMap &o) { confirmed = o; },
                             [&] { ++cancels; });
    };
    auto shot = [&](const char *name) {
        const QByteArray folder = qgetenv("CORVANELLE_SCREENSHOTS");
        // Runs the event loop for a moment so that the popover is laid out and painted before the
        // grab.
        QTest::qWait(350);
        if (!folder.isEmpty())
            host.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
    };
    EXPECT_EQ(AnkiOptionsPanel::preferredSize(true, 900), QSize(340, 480));
    EXPECT_EQ(AnkiOptionsPanel::preferredSize(false, 375), QSize(375, 360));

    // A QPointer turns null if the controller is deleted, so the test never holds a dangling
    // pointer.
    QPointer<QlUIPopoverController> first = show({{"onlyFocus", true}});
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->usesArrowPopover());
    EXPECT_TRUE(first->preferDialogPresent());
    EXPECT_TRUE(first->isPopoverVisible());
    EXPECT_TRUE(panel.controller()->view()->isVisibleTo(&host));
    NavigationBar *bar = panel.navigation()->navigationBar();
    ASSERT_EQ(bar->rightButtons().size(), 1);
    ASSERT_EQ(bar->leftButtons().size(), 1);
    QToolButton *exportButton = bar->rightButtons().first();
    QToolButton *cancelButton = bar->leftButtons().first();
    EXPECT_EQ(exportButton->text(), "Export");
    EXPECT_EQ(cancelButton->text(), "Cancel");
    EXPECT_TRUE(exportButton->isEnabled());
    shot("anki-options-dialog.png");

    ExportAnkiViewController *c = panel.controller();
    c->templateMode()->setSelectedSegmentIndex(1);
    emit c->templateMode()->valueChanged(1);
    EXPECT_FALSE(exportButton->isEnabled());
    const QString package = makePackage(dir.path(), "cards.apkg", {"Front", "Back", "Extra"});
    ASSERT_TRUE(c->loadTemplateFromPackage(package));
    EXPECT_TRUE(exportButton->isEnabled());
    shot("anki-options-dialog-custom.png");
    // Cancel must reach its own handler once and leave the confirmed options empty.
    cancelButton->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(confirmed.isEmpty());
    first->dismissPopoverAnimated(false);

    QPointer<QlUIPopoverController> second = show({{"onlyFocus", false}});
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isPopoverVisible());
    EXPECT_EQ(c->templateMode()->selectedSegmentIndex(), 1);
    EXPECT_EQ(c->fieldTable()->count(), 3);
    // The button is fetched from the bar again, as the first showing's pointer may be stale. A
    // count of one shows that the second showing did not add another.
    ASSERT_EQ(bar->rightButtons().size(), 1);
    bar->rightButtons().first()->click();
    // false comes from the second configuration, the first having passed true, while the mappings
    // below were loaded during the first showing.
    EXPECT_EQ(confirmed.value("onlyFocus"), false);
    EXPECT_EQ(confirmed.value("FieldsMap").toStringList(),
              QStringList({"#CardQuestion", "#NoteWhole", ""}));
    EXPECT_TRUE(confirmed.contains("AnkiTemplate"));
}
