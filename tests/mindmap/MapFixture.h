// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A fresh main store with one notebook, and notes made in the test. Map texts are measured
// in one pinned installed font, so heights do not depend on the desktop's settings.

#include <mindmap/MapEnvironment.h>
#include <mindmap/MindMapNote.h>

#include <QColor>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

class QlBookNote;
class QlModelTool;
class QlTopic;
namespace store {
class Store;
} // namespace store

namespace maptest {

QString nid(int n);
inline const QString kTopic = QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A");
inline const QString kFont = QStringLiteral("DejaVu Sans");

class MapFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<QlModelTool> tool();
    QlTopic *topic();
    // A note of the notebook with these attribute values; note_date grows with n.
    QlBookNote *addNote(int n, QVariantMap values = {});
    QlBookNote *note(int n);
    void save();
    mindmap::MapEnvironment env() const;
    mindmap::NodePtr nodeFor(QlBookNote *note);
    // A PNG of one colour stored as media; its hash.
    QString storePng(int w, int h, const QColor &color = Qt::red);
    // A node without a note, with a given inner size.
    mindmap::NodePtr box(double w, double h, const QString &id = QString());

    QTemporaryDir m_dir;
    std::shared_ptr<store::Store> m_store;
    int m_boxes = 0;
};

} // namespace maptest
