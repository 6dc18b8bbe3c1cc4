// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The flashcard export's options: which optional content goes into the cards, how occlusion
// cards are made, and the default card template or a note type taken from another package
// with the mapping of note parts onto its fields. Every choice is kept in the settings, so the
// next export starts from the same options. Main thread only.

#include <platform/ui/ViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class FlatSegmentedControl;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class UserDefaults;

// The picker of note parts for one field: every change rebuilds the mapping (the chosen
// parts in list order, joined by ";") and posts "UpdateFieldMapping".
class FieldMappingViewController final : public ViewController
{
    Q_OBJECT
public:
    explicit FieldMappingViewController(QObject *parent = nullptr);
    static QStringList fieldMappingTypeList();
    QString fieldMapping() const { return m_fieldMapping; }
    void setFieldMapping(const QString &mapping);
    QListWidget *list() const { return m_list; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void selectFromMapping();
    void rebuildMapping();

    QString m_fieldMapping;
    QListWidget *m_list = nullptr;
    bool m_selecting = false;
};

class ExportAnkiViewController final : public ViewController, private QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    // `settings`: where the options live (the application's settings when null).
    explicit ExportAnkiViewController(UserDefaults *settings = nullptr, QObject *parent = nullptr);
    ~ExportAnkiViewController() override;

    static QVariantMap defaultSettings();

    QVariantMap userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap &info) { m_userInfo = info; }
    std::optional<QString> ankiTemplate() const { return m_ankiTemplate; }
    QVariantList templateFields() const { return m_templateFields; }
    QStringList fieldsMapping() const { return m_fieldsMapping; }

    // The presenter's "Export" action, enabled and disabled by the dialog.
    void setExportAction(QAction *action);
    // Receives the options on confirmation (the presenter passes them to the export).
    void setExportHandler(std::function<void(const QVariantMap &)> handler) { m_exportHandler = std::move(handler); }
    // Asks for a package file (default: an open dialog); empty means cancelled.
    void setPackageChooser(std::function<QString()> chooser) { m_chooser = std::move(chooser); }
    // Shows a message (default: the application's alert).
    void setAlertHandler(std::function<void(const QString &)> alert) { m_alert = std::move(alert); }

    // The confirm action.
    void exportAnki();
    // The template button: choose a package and read its note types.
    void chooseTemplate();
    // Reads the note types of a package; false (after saying why) when it has none.
    bool loadTemplateFromPackage(const QString &path);
    // Opens the picker for one field row.
    void editFieldMapping(int row);
    FieldMappingViewController *openPicker() const;

    FlatSegmentedControl *templateMode() const { return m_templateMode; }
    QPushButton *templateButton() const { return m_templateBtn; }
    QListWidget *fieldTable() const { return m_tableView; }
    QCheckBox *exportCVLinkSwitch() const { return m_cvLinkSwitch; }
    QCheckBox *exportMindMapSwitch() const { return m_mindMapSwitch; }
    QCheckBox *exportVoiceSwitch() const { return m_voiceSwitch; }
    QCheckBox *exportOcclusionSwitch() const { return m_occlusionSwitch; }
    FlatSegmentedControl *hideFlagsControl() const { return m_hideFlagsControl; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override;
    UserDefaults *settings() const;
    void optionChanged();
    void templateModeChanged(int segment);
    void refresh();
    void reloadFieldTable();
    void updateFieldMapping(QObject *picker);
    void alert(const QString &message);

    UserDefaults *m_settings = nullptr;
    QVariantMap m_userInfo;
    std::optional<QString> m_ankiTemplate;
    QVariantList m_templateFields;
    QStringList m_fieldsMapping;
    QlUIPopoverController *m_popover = nullptr;
    int m_currentSelectedField = -1;
    QAction *m_exportAction = nullptr;
    std::function<void(const QVariantMap &)> m_exportHandler;
    std::function<QString()> m_chooser;
    std::function<void(const QString &)> m_alert;

    FlatSegmentedControl *m_templateMode = nullptr;
    QPushButton *m_templateBtn = nullptr;
    QListWidget *m_tableView = nullptr;
    QLabel *m_cvLinkLabel = nullptr, *m_mindMapLabel = nullptr, *m_voiceLabel = nullptr,
           *m_hideFlagsLabel = nullptr;
    QCheckBox *m_cvLinkSwitch = nullptr, *m_mindMapSwitch = nullptr, *m_voiceSwitch = nullptr,
              *m_occlusionSwitch = nullptr;
    FlatSegmentedControl *m_hideFlagsControl = nullptr;
};
