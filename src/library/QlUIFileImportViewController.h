// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The window's import menu: three rows, files from the file manager, notebooks of the note
// service and a web page. Choosing a row first posts "PopDropboxFolderList", which closes the
// menu, then hands the request on: the open panel for files, "BookImportFromEvernote", or
// "WebDownload" {"Web2Doc": true}. The window's root controller keeps it and shows it in its
// popover; the rows hold no state between showings. Main thread.

#include <app/QlPanes.h>

#include <QPointer>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

class QlUIFileImportViewController final : public QlUIViewController
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 80;
    static constexpr int kWidth = 300;
    static constexpr int kRowCount = 3;

    explicit QlUIFileImportViewController(QObject *parent = nullptr);
    ~QlUIFileImportViewController() override;

    // The text of a row; the first fills the file kinds into the localised format, when the
    // format has a place for them.
    static QString rowText(int row);
    static QString fileTypesText(const QString &format);
    // Builds the rows again (theme colours, texts), as each showing does.
    void reload();
    QPushButton *row(int index) const;
    void chooseRow(int row);

    // What the files row runs once the menu has closed (unset: the application's open panel).
    using Importer = std::function<void()>;
    static void setFileImporter(Importer importer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_table;
    QPushButton *m_rows[kRowCount] = {};
};
