// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportAnkiViewController.h"

#include "AnkiCollection.h"
#include "AnkiPackageReader.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/FlatSegmentedControl.h>

#include <QAction>
#include <QCheckBox>
#include <QFontMetrics>
#include <platform/ui/FilePanelFolder.h>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>

#include <utility>

namespace {

// Runs the flashcard export options: a panel with switches and a template choice, and a picker
// that maps note parts to one field of the template. Choices go to UserDefaults as they change and
// are read back when the view loads. A template comes from a package file, and refresh turns its
// JSON into the field table. Clicking a field opens the picker in a popover; the picker reports
// changes by a notification, which the panel accepts from its own open picker alone. exportAnki
// finally passes template and mapping to the export handler.
const QString kAnkiSettingsKey = QStringLiteral("quillon_exportankisetting3");
// Holds the template's models text as a plain string; the key is removed when the default template
// is chosen.
const QString kAnkiTemplateKey = QStringLiteral("quillon_ankitemplate");
// Holds an archived list with one mapping string per template field, by the field's position.
const QString kAnkiMappingKey = QStringLiteral("quillon_ankifieldsmapping");
const QString kUpdateFieldMapping = QStringLiteral("UpdateFieldMapping");
// Used for the picker's rows and for its preferred height; both must agree for the rows to fit
// without scrolling.
constexpr int kPartRowHeight = 40;

QLabel *optionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(17);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// The box has no text of its own, as its caption is a separate label, so the accessible name has
// to carry the meaning.
QCheckBox *optionSwitch(const QString &accessibleName, QWidget *parent)
{
    auto *s = new QCheckBox(parent);
    s->setAccessibleName(accessibleName);
    QFont font = s->font();
    font.setPixelSize(14);
    s->setFont(font);
    return s;
}

// One field row: the field's name and, beside it, its raw mapping.
QWidget *fieldRow(const QString &name, const QString &mapping)
{
    // Made without a parent: setItemWidget in reloadFieldTable hands it to the list, which deletes
    // it along with its item.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 20, 0);
    layout->setSpacing(20);
    auto *title = new QLabel(name, row);
    auto *mapped = new QLabel(row);
    QFont font = title->font();
    font.setPixelSize(14);
    title->setFont(font);
    mapped->setFont(font);
    // Long mappings keep both ends readable.
    mapped->setText(QFontMetrics(font).elidedText(mapping, Qt::ElideMiddle, 100));
    // The label may show a shortened text, so the whole mapping is kept for the pointer and for
    // screen readers.
    mapped->setToolTip(mapping);
    mapped->setAccessibleName(mapping);
    title->setFixedWidth(120);
    mapped->setObjectName(QStringLiteral("mappingLabel"));
    QPalette p = mapped->palette();
    p.setColor(QPalette::WindowText, FlatSegmentedControl::themeTint());
    mapped->setPalette(p);
    layout->addWidget(title);
    layout->addWidget(mapped, 1);
    return row;
}

} // namespace

// ----- FieldMappingViewController -----

FieldMappingViewController::FieldMappingViewController(QObject *parent) : ViewController(parent)
{
    // Eight parts at 40 each give a height of 320.
    setPreferredContentSize(QSize(320, kPartRowHeight * int(fieldMappingTypeList().size())));
}

// These strings are the stored form of a mapping and the source text for translation at once.
// Their order sets the rows and the order within a joined mapping; a renamed one would no longer
// match mappings already saved.
QStringList FieldMappingViewController::fieldMappingTypeList()
{
    return {QStringLiteral("#CardQuestion"), QStringLiteral("#NoteWhole"),
            QStringLiteral("#NoteTitle"),    QStringLiteral("#NoteExcerpt"),
            QStringLiteral("#NoteComment"),  QStringLiteral("#Remark"),
            QStringLiteral("#CVLink"),       QStringLiteral("#MapLink")};
}

// May be called before the view exists: the text is kept, and loadView selects from it at its end.
void FieldMappingViewController::setFieldMapping(const QString &mapping)
{
    m_fieldMapping = mapping;
    if (m_list)
        selectFromMapping();
}

void FieldMappingViewController::loadView()
{
    m_list = new QListWidget;
    m_list->setAccessibleName(tr("Note parts"));
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    // The eight parts fill the popover's height exactly; a frame would push the last one
    // under a scroll bar.
    m_list->setFrameShape(QFrame::NoFrame);
    QFont font = m_list->font();
    font.setPixelSize(14);
    m_list->setFont(font);
    m_list->setTextElideMode(Qt::ElideMiddle);
    for (const QString &part : fieldMappingTypeList()) {
        // The row shows the translated name, while the user role keeps the untranslated one that
        // goes into the mapping.
        auto *item = new QListWidgetItem(tr(part.toUtf8().constData()), m_list);
        item->setData(Qt::UserRole, part);
        item->setSizeHint(QSize(0, kPartRowHeight));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Selecting rows from code emits this signal too; without the flag, selectFromMapping would
    // rebuild the mapping from a half-selected list and overwrite the one it is showing.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_selecting)
            rebuildMapping();
    });
    setView(m_list);
    selectFromMapping();
}

void FieldMappingViewController::viewWillAppear(bool)
{
    selectFromMapping();
}

void FieldMappingViewController::selectFromMapping()
{
    m_selecting = true;
    // "#NoteTitle;#Remark" selects the third and sixth rows. An empty mapping splits into one
    // empty string, which equals no part, so nothing is selected.
    const QStringList wanted = m_fieldMapping.split(QLatin1Char(';'));
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        // A part that no row carries is ignored here and drops out of the mapping at the next
        // rebuild.
        const bool on = wanted.contains(item->data(Qt::UserRole).toString());
        item->setSelected(on);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    m_selecting = false;
}

// Reads the mapping off the rows and announces it. Selecting the fourth row and then the second
// gives "#NoteWhole;#NoteExcerpt", since the rows are walked from the top.
void FieldMappingViewController::rebuildMapping()
{
    // In the order the list holds its selected rows.
    QStringList parts;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        // The check mark only mirrors the selection, which is what decides.
        item->setCheckState(item->isSelected() ? Qt::Checked : Qt::Unchecked);
        if (item->isSelected())
            parts << item->data(Qt::UserRole).toString();
    }
    // Set before posting, because the panel answers the notification by reading fieldMapping()
    // back.
    m_fieldMapping = parts.join(QLatin1Char(';'));
    NotificationCenter::defaultCenter()->postNotificationName(kUpdateFieldMapping, this);
}

// ----- ExportAnkiViewController -----

ExportAnkiViewController::ExportAnkiViewController(UserDefaults *settings, QObject *parent)
    : ViewController(parent), m_settings(settings)
{
}

// The popover has this controller as its parent and is deleted only after this body has run, so
// its delegate is cleared to keep it from calling back into an object already taken apart.
ExportAnkiViewController::~ExportAnkiViewController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_popover)
        m_popover->setDelegate(nullptr);
}

// HideFlags is a segment index of the hide mode control. ExportOneOcclusion false shows as "One
// card per mask" switched on.
QVariantMap ExportAnkiViewController::defaultSettings()
{
    return {{QStringLiteral("HideFlags"), 0},
            {QStringLiteral("ExportCVLink"), true},
            {QStringLiteral("ExportVoice"), true},
            {QStringLiteral("ExportMindMap"), true},
            {QStringLiteral("ExportOneOcclusion"), false}};
}

// The store given to the constructor comes first, then the app's; the standard one covers an app
// delegate that is absent or has no defaults.
UserDefaults *ExportAnkiViewController::settings() const
{
    if (m_settings)
        return m_settings;
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
}

// A null action empties the bar. Before the view is loaded the action is only kept, and the
// refresh in viewDidLoad sets its enabled state.
void ExportAnkiViewController::setExportAction(QAction *action)
{
    m_exportAction = action;
    navigationItem().rightBarItems = action ? QList<QAction *>{action} : QList<QAction *>{};
    if (isViewLoaded())
        refresh();
}

// Builds the widgets at fixed places for a panel of 300 by 420; viewDidLoad fills and connects
// them, and viewWillLayoutSubviews fits them to the real width.
void ExportAnkiViewController::loadView()
{
    auto *root = new QWidget;
    root->resize(300, 420);
    root->setAccessibleName(tr("Flashcard export options"));
    m_templateMode = new FlatSegmentedControl(
        QVariantList{tr("Default Template"), tr("Custom Template")}, false, root);
    m_templateMode->setAccessibleName(tr("Card template"));
    m_templateMode->setGeometry(20, 20, 260, 30);
    m_templateMode->setSelectedSegmentIndex(0);
    // This button and the table share their space with the three switches made below (y 69 to 286
    // against 71 to 232); refresh shows one group at a time.
    m_templateBtn = new QPushButton(root);
    m_templateBtn->setAccessibleName(tr("Choose a package as template"));
    m_templateBtn->setGeometry(20, 69, 260, 30);
    m_tableView = new QListWidget(root);
    m_tableView->setAccessibleName(tr("Fields of the note type"));
    m_tableView->setGeometry(20, 107, 260, 179);
    m_tableView->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 5px; }")
                                   .arg(FlatSegmentedControl::themeTint().name()));

    m_cvLinkLabel = optionLabel(tr("Export link to Corvanelle"), root);
    m_cvLinkLabel->setGeometry(20, 71, 180, 41);
    m_cvLinkSwitch = optionSwitch(tr("Export link to Corvanelle"), root);
    m_cvLinkSwitch->setGeometry(224, 77, 62, 31);
    m_mindMapLabel = optionLabel(tr("Export child links as picture"), root);
    m_mindMapLabel->setGeometry(20, 131, 180, 41);
    m_mindMapSwitch = optionSwitch(tr("Export child links as picture"), root);
    m_mindMapSwitch->setGeometry(224, 137, 62, 31);
    m_voiceLabel = optionLabel(tr("Export voice comments"), root);
    m_voiceLabel->setGeometry(20, 191, 180, 41);
    m_voiceSwitch = optionSwitch(tr("Export voice comments"), root);
    m_voiceSwitch->setGeometry(224, 197, 62, 31);
    m_hideFlagsLabel = optionLabel(tr("Image Occlusion:"), root);
    m_hideFlagsLabel->setGeometry(20, 307, 180, 61);
    m_occlusionSwitch = optionSwitch(tr("One card per mask"), root);
    m_occlusionSwitch->setGeometry(224, 322, 62, 31);
    // The segment index is what gets stored as HideFlags, so reordering the three modes would
    // change the meaning of saved settings.
    m_hideFlagsControl = new FlatSegmentedControl(
        // Two lines each: the three modes share 260 points.
        QVariantList{tr("Hide ALL reveal ONE").replace(QStringLiteral(" reveal"), QStringLiteral("\nreveal")),
                     tr("Hide ALL reveal ALL").replace(QStringLiteral(" reveal"), QStringLiteral("\nreveal")),
                     tr("Hide ONE reveal ALL").replace(QStringLiteral(" reveal"), QStringLiteral("\nreveal"))},
        false, root);
    m_hideFlagsControl->setAccessibleName(tr("Occlusion hide mode"));
    m_hideFlagsControl->setFontSize(12);
    m_hideFlagsControl->setGeometry(20, 373, 260, 44);
    setView(root);
}

void ExportAnkiViewController::viewDidLoad()
{
    // The closure holds a guarded pointer, so a call after the controller is gone does nothing.
    QPointer<ExportAnkiViewController> self(this);
    NotificationCenter::defaultCenter()->addObserver(
        this, kUpdateFieldMapping, nullptr, [self](const Notification &n) {
            if (self)
                self->updateFieldMapping(n.object);
        });
    // A stored template is put back before refresh runs, which then moves the panel to the custom
    // segment.
    const QString stored = settings()->stringForKey(kAnkiTemplateKey);
    if (!stored.isEmpty())
        m_ankiTemplate = stored;

    QVariantMap options;
    if (const Result<QVariant> decoded =
            Archive::decodeAs(settings()->dataForKey(kAnkiSettingsKey), Archive::Type::Map))
        options = decoded.value().toMap();
    // Nothing stored, or data that does not decode to a map, leaves the map empty; the defaults
    // are then used and saved at once.
    if (options.isEmpty()) {
        options = defaultSettings();
        settings()->setObjectForKey(Archive::encode(options), kAnkiSettingsKey);
    }
    // A key absent from a stored map reads as false or 0, whatever defaultSettings holds for it.
    m_cvLinkSwitch->setChecked(options.value(QStringLiteral("ExportCVLink")).toBool());
    m_mindMapSwitch->setChecked(options.value(QStringLiteral("ExportMindMap")).toBool());
    m_voiceSwitch->setChecked(options.value(QStringLiteral("ExportVoice")).toBool());
    // Stored reversed: ExportOneOcclusion false checks the switch, and the hide mode control is
    // shown only while it is checked.
    m_occlusionSwitch->setChecked(!options.value(QStringLiteral("ExportOneOcclusion")).toBool());
    // A stored index outside the three segments is pulled in: 5 becomes 2 and -1 becomes 0.
    m_hideFlagsControl->setSelectedSegmentIndex(
        std::clamp(options.value(QStringLiteral("HideFlags")).toInt(), 0, 2));
    m_hideFlagsControl->setHidden(!m_occlusionSwitch->isChecked());

    // Connected after the values are set, since setChecked would otherwise run optionChanged and
    // save a half-filled panel.
    for (QCheckBox *s : {m_cvLinkSwitch, m_mindMapSwitch, m_voiceSwitch, m_occlusionSwitch})
        connect(s, &QCheckBox::toggled, this, [this] { optionChanged(); });
    connect(m_hideFlagsControl, &FlatSegmentedControl::valueChanged, this, [this] { optionChanged(); });
    connect(m_templateMode, &FlatSegmentedControl::valueChanged, this,
            [this](int segment) { templateModeChanged(segment); });
    connect(m_templateBtn, &QPushButton::clicked, this, [this] { chooseTemplate(); });
    connect(m_tableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { editFieldMapping(m_tableView->row(item)); });
    refresh();
}

void ExportAnkiViewController::viewWillAppear(bool)
{
    // The label colours are taken from the view's palette at each appearance, so they follow a
    // palette changed in between.
    const QColor text = view()->palette().color(QPalette::WindowText);
    for (QLabel *label : {m_cvLinkLabel, m_mindMapLabel, m_voiceLabel, m_hideFlagsLabel}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, text);
        label->setPalette(p);
    }
    refresh();
}

void ExportAnkiViewController::viewWillLayoutSubviews()
{
    const int right = view()->width() - 20;
    // Right-aligned with a margin of 20: in a view 300 wide, a switch 62 wide moves to x 218. The
    // vertical places stay as loadView set them.
    for (QCheckBox *s : {m_cvLinkSwitch, m_mindMapSwitch, m_voiceSwitch, m_occlusionSwitch})
        s->move(right - s->width(), s->y());
    // A view narrower than 40 would give a negative width, hence the floor of 0; one of 300 gives
    // 260.
    const int flexible = std::max(0, view()->width() - 40);
    for (QWidget *w : {static_cast<QWidget *>(m_templateMode), static_cast<QWidget *>(m_templateBtn),
                       static_cast<QWidget *>(m_tableView), static_cast<QWidget *>(m_hideFlagsControl)})
        w->resize(flexible, w == m_hideFlagsControl ? 44 : w->height());
}

// Saves the five options as one map, so a change to one writes them all. A new option has to be
// added here, in defaultSettings and in viewDidLoad.
void ExportAnkiViewController::optionChanged()
{
    const QVariantMap options{
        {QStringLiteral("HideFlags"), m_hideFlagsControl->selectedSegmentIndex()},
        {QStringLiteral("ExportCVLink"), m_cvLinkSwitch->isChecked()},
        {QStringLiteral("ExportVoice"), m_voiceSwitch->isChecked()},
        {QStringLiteral("ExportMindMap"), m_mindMapSwitch->isChecked()},
        {QStringLiteral("ExportOneOcclusion"), !m_occlusionSwitch->isChecked()}};
    settings()->setObjectForKey(Archive::encode(options), kAnkiSettingsKey);
    m_hideFlagsControl->setHidden(!m_occlusionSwitch->isChecked());
}

// Choosing the default segment discards the template, here and in the settings. The saved field
// mapping stays, so a later template with as many fields picks it up again. Choosing the custom
// segment only changes what is shown; without a template, export stays disabled until a package is
// loaded.
void ExportAnkiViewController::templateModeChanged(int segment)
{
    if (segment == 0) {
        m_ankiTemplate.reset();
        m_templateFields.clear();
        m_fieldsMapping.clear();
        settings()->removeObjectForKey(kAnkiTemplateKey);
    }
    refresh();
}

// Derives the whole display from m_ankiTemplate and the chosen segment, so it is called after a
// change of either. Calls before the widgets exist do nothing.
void ExportAnkiViewController::refresh()
{
    if (!isViewLoaded())
        return;
    if (m_ankiTemplate) {
        const QByteArray json = m_ankiTemplate->toUtf8();
        const Result<qint64> id = AnkiCollection::noteTypeIdOfModels(json);
        if (id) {
            // The models text is a JSON object keyed by note type id, so the number is turned back
            // into text to find its entry.
            const QJsonObject model =
                QJsonDocument::fromJson(json).object().value(QString::number(*id)).toObject();
            QVariantList fields;
            for (const QJsonValue &f : model.value(QStringLiteral("flds")).toArray())
                fields << f.toObject().toVariantMap();
            m_templateFields = fields;
            QStringList defaults;
            // A template of three fields starts with "#CardQuestion", "#NoteWhole" and an empty
            // mapping.
            for (int i = 0; i < fields.size(); ++i)
                defaults << (i == 0   ? QStringLiteral("#CardQuestion")
                             : i == 1 ? QStringLiteral("#NoteWhole")
                                      : QString());
            QStringList saved;
            if (const Result<QVariant> decoded = Archive::decodeAs(
                    settings()->dataForKey(kAnkiMappingKey), Archive::Type::List))
                saved = decoded.value().toStringList();
            // A saved list is used only with exactly one entry per field: two saved entries for a
            // template of three fields give way to the defaults.
            m_fieldsMapping = saved.size() == fields.size() ? saved : defaults;
            m_templateBtn->setText(tr("Current Template: %1").arg(model.value(QStringLiteral("name")).toString()));
        }
        // A template in place means the custom segment, also when it came from the settings rather
        // than from a click.
        if (m_templateMode->selectedSegmentIndex() == 0)
            m_templateMode->setSelectedSegmentIndex(1);
    } else {
        m_templateBtn->setText(tr("Select Template"));
    }
    // Read after the lines above, which may have moved the segment.
    const bool custom = m_templateMode->selectedSegmentIndex() == 1;
    m_tableView->setHidden(!custom);
    m_templateBtn->setHidden(!custom);
    for (QWidget *w : {static_cast<QWidget *>(m_cvLinkLabel), static_cast<QWidget *>(m_cvLinkSwitch),
                       static_cast<QWidget *>(m_mindMapLabel), static_cast<QWidget *>(m_mindMapSwitch),
                       static_cast<QWidget *>(m_voiceLabel), static_cast<QWidget *>(m_voiceSwitch)})
        w->setHidden(custom);
    // Custom mode without a template has nothing to fill, so the action is disabled then.
    if (m_exportAction)
        m_exportAction->setEnabled(!custom || m_ankiTemplate.has_value());
    reloadFieldTable();
}

// Rebuilds all the rows; clear removes the old items together with their row widgets. value(i)
// gives an empty string for a field that has no mapping, where at(i) would run out of range.
void ExportAnkiViewController::reloadFieldTable()
{
    m_tableView->clear();
    for (int i = 0; i < m_templateFields.size(); ++i) {
        const QString name = m_templateFields.at(i).toMap().value(QStringLiteral("name")).toString();
        auto *item = new QListWidgetItem(m_tableView);
        item->setData(Qt::AccessibleTextRole, name);
        // The row's mapping is drawn by a widget of its own, which a screen reader does not
        // reach: the row says it too.
        item->setData(Qt::AccessibleDescriptionRole, m_fieldsMapping.value(i));
        item->setSizeHint(QSize(0, 32));
        m_tableView->setItemWidget(item, fieldRow(name, m_fieldsMapping.value(i)));
    }
}

void ExportAnkiViewController::chooseTemplate()
{
    QString path;
    // A chooser that was set replaces the file dialog altogether.
    if (m_chooser)
        path = m_chooser();
    else {
        path = QFileDialog::getOpenFileName(
            view(), tr("Choose a flashcard package"),
            FilePanelFolder::start(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)),
            tr("Flashcard packages (*.apkg *.colpkg)"));
        FilePanelFolder::remember(path);
    }
    // An empty path means that nothing was chosen, and the template stays as it is.
    if (!path.isEmpty())
        loadTemplateFromPackage(path);
}

// A package that cannot be read leaves the current template in place and shows the reader's
// message. On success the models text is also stored, so viewDidLoad finds it the next time.
bool ExportAnkiViewController::loadTemplateFromPackage(const QString &path)
{
    const Result<QByteArray> models = AnkiPackageReader::readNoteTypes(path);
    if (!models) {
        alert(models.error().message);
        return false;
    }
    m_ankiTemplate = QString::fromUtf8(*models);
    settings()->setStringForKey(*m_ankiTemplate, kAnkiTemplateKey);
    // Fills the field list before the message that points the user to it.
    refresh();
    alert(tr("Please select how to fill Corvanelle data into Anki field in the field list below."));
    return true;
}

// m_alert, when set, takes the message in place of the app's prompts; with neither at hand,
// nothing is shown.
void ExportAnkiViewController::alert(const QString &message)
{
    if (m_alert) {
        m_alert(message);
        return;
    }
    if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->prompts())
        app->prompts()->runAlert({QString(), message, QString(), {tr("OKButton")}});
}

// Opens the picker for one table row. The row number is also the field's index in m_fieldsMapping
// and is kept in m_currentSelectedField for when the picker reports.
void ExportAnkiViewController::editFieldMapping(int row)
{
    if (row < 0 || row >= m_fieldsMapping.size())
        return;
    // Each edit makes its own picker: the last one goes with its popover.
    QlUIPopoverController::dismissAndRelease(std::exchange(m_popover, nullptr), true);
    auto *picker = new FieldMappingViewController;
    // Set before the popover shows the picker, so it opens with the field's current parts
    // selected.
    picker->setFieldMapping(m_fieldsMapping.at(row));
    m_popover = new QlUIPopoverController(picker, 2, this);
    // The popover becomes the owner, so the picker is deleted together with it.
    picker->setParent(m_popover);
    m_popover->setDelegate(this);
    m_popover->setPopoverPreferContentSize(picker->preferredContentSize());
    m_currentSelectedField = row;
    // visualItemRect counts from the table's viewport, while the popover is placed within view(),
    // so the corner is mapped and the size kept.
    const QRect rect = m_tableView->visualItemRect(m_tableView->item(row));
    m_popover->presentPopoverFromRect(
        QRect(m_tableView->viewport()->mapTo(view(), rect.topLeft()), rect.size()), view(),
        PopoverArrows(PopoverArrow::Up) | PopoverArrow::Down, true);
}

// Null when no popover is open or its content is of another type; updateFieldMapping compares
// against this to refuse other senders.
FieldMappingViewController *ExportAnkiViewController::openPicker() const
{
    return m_popover ? qobject_cast<FieldMappingViewController *>(m_popover->contentViewController())
                     : nullptr;
}

// A popover that m_popover no longer holds is ignored, such as the one editFieldMapping has just
// exchanged out and releases itself. Deletion is put off, as the popover may still be running the
// code that made this call.
void ExportAnkiViewController::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    if (popover == m_popover) {
        m_popover = nullptr;
        popover->deleteLater();
    }
}

void ExportAnkiViewController::updateFieldMapping(QObject *picker)
{
    // Only the picker of this dialog's open popover: other windows' dialogs listen too.
    if (!picker || m_currentSelectedField < 0 || picker != openPicker())
        return;
    // The template may have changed while the picker was open, leaving fewer fields than the row
    // it was opened for.
    if (m_currentSelectedField >= m_fieldsMapping.size())
        return;
    m_fieldsMapping[m_currentSelectedField] = openPicker()->fieldMapping();
    // The whole list is saved rather than the one entry, as refresh accepts it only at full
    // length.
    settings()->setObjectForKey(Archive::encode(QVariant(m_fieldsMapping)), kAnkiMappingKey);
    // The table alone is rebuilt, since the template and the segment have not changed.
    reloadFieldTable();
}

// Adds the template's models text and the field mapping to the info map and hands it to the
// handler. The switches are not added here; optionChanged has already written them to the
// settings.
void ExportAnkiViewController::exportAnki()
{
    QVariantMap info = m_userInfo;
    if (m_ankiTemplate)
        info.insert(QStringLiteral("AnkiTemplate"), *m_ankiTemplate);
    if (m_ankiTemplate && !m_fieldsMapping.isEmpty())
        info.insert(QStringLiteral("FieldsMap"), m_fieldsMapping);
    m_userInfo = info;
    if (m_exportHandler)
        m_exportHandler(info);
}
