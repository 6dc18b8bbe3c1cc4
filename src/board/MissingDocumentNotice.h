// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// Stands where the document would be when a notebook's document is not on this computer (a
// notebook that arrived through sync without its file, a file removed by hand): it names what
// is missing and offers the two ways to get it, the document drive and an import.
class MissingDocumentNotice final : public QFrame
{
    Q_OBJECT
public:
    explicit MissingDocumentNotice(QWidget *parent = nullptr);

    // The document's title (empty: not known here) and whether a document drive is set up, which
    // decides what the notice tells the user to do.
    void showFor(const QString &title, bool driveSetUp);

    QString heading() const;
    QString explanation() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QLabel *m_heading = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_drive = nullptr;
    QPushButton *m_import = nullptr;
};
