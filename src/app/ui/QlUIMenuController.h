// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/ViewController.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

class QTextDocument;
class QlMenuTableView;
class QlUIMenuCell;

// The popup menu of command rows every pane shows. A builder hands it an array of row
// dictionaries (`commandTable`), optionally cut into titled sections (`sections`), puts the
// controller into a popover (directly, or as the root of a navigation controller when rows
// open a segment submenu) and presents it.
//
// Row keys: "title", "object", "selector", "param", "image", "titleImage", "checked",
// "checkmark", "disabled", "bold", "height", "switch", "slider", "value", "minvalue",
// "maxvalue", "colorpicker", "color", "widthpicker", "width", "minwidth", "maxwidth",
// "segments" (of {"title", "image"}), "segmentIndex", "control", "segwidth". Section keys:
// "offset", "count", "title", "noheader", "comment", "commentEnabled", "object", "selector".
// Missing booleans are false, numbers 0, objects absent. Sections are trusted to cover the
// table in order.
//
// A row's command is "selector" sent to "object" with one argument, through QlMenuCommands:
// only commands the target registered can run. The controller never closes its popover.
// Main thread only.
class QlUIMenuController : public ViewController
{
    Q_OBJECT
public:
    explicit QlUIMenuController(QObject *parent = nullptr);
    ~QlUIMenuController() override;

    QVariantList commandTable() const { return m_commandTable; }
    void setCommandTable(const QVariantList &rows) { m_commandTable = rows; }
    QVariantList sections() const { return m_sections; }
    void setSections(const QVariantList &sections) { m_sections = sections; }
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int h) { m_rowHeight = h; }
    int secHeight() const { return m_secHeight; }
    void setSecHeight(int h) { m_secHeight = h; }
    int fontSize() const { return m_fontSize; }
    void setFontSize(int size) { m_fontSize = size; }

    // The table (made with the view).
    QlMenuTableView *menuTableView();

    // Table shape.
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    // Index in commandTable of (section, row).
    int commandIndex(int section, int row) const;
    QVariantMap rowAt(int section, int row) const;
    double heightForRow(int section, int row) const;
    double heightForHeader(int section) const;
    double heightForFooter(int section) const { Q_UNUSED(section) return 0; }
    // Headers, footers and rows of every section added up (what builders size popovers by).
    double contentHeight() const;

    // A header view for the section, or nullptr when its height is 0. The caller owns it.
    QWidget *viewForHeaderInSection(int section, int width);
    // Configures `cell` (reused or new) for the row and lays it out at the given width.
    void configureCell(QlUIMenuCell *cell, int section, int row, int width);
    // Choosing a row.
    void didSelectRow(int section, int row);
    // Lights the row (and no other) that a field's arrow keys have come to, scrolled into
    // view; a row of -1 lights none.
    void markRow(int section, int row);
    // A row cell's inline control: sends the row's command unless the row is disabled.
    void performFromCell(QlUIMenuCell *cell, const QVariant &param);
    // The command of every submenu row: {"commandIndex", "segIndex", "menuController"}.
    void segmentValueChanged(const QVariantMap &param);
    // Rebuilds the table from commandTable and sections.
    void reloadData();
    // The segment submenu opened last (for the caller that watches it), or nullptr.
    QlUIMenuController *openSubmenu() const { return m_submenu; }

    // Measuring titles.
    static QSizeF heightFromString(const QString &text, const QFont &font, double width);
    static QSizeF boundingHeightForWidth(double width, const QTextDocument &text);

    // Pictures of colour and width buttons (36 × 36 points).
    static QImage getColorImage(const QColor &color, bool selected);
    static QImage getWidthImage(float width, bool selected);
    static QColor getOpaqueColor(const QColor &color);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    QVariantList m_commandTable;
    QVariantList m_sections;
    int m_rowHeight = 80;
    int m_secHeight = 30;
    int m_fontSize = 0;
    QPointer<QlMenuTableView> m_table;
    QPointer<QlUIMenuController> m_submenu;
};
