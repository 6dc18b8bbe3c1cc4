// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Readers' stores for benchmarks. The blank one knows no document and answers every question
// empty; the corpus one gives the corpus manual for every document and remembers nothing but
// (when asked) the interface status.

#include <reader/ReaderServices.h>

class BlankReaderStore : public ReaderStore
{
public:
    QString bookPath(const QString &) override { return {}; }
    ReadingState readingState(const QString &) override { return {}; }
    void setFontScale(const QString &, double) override {}
    void setFontName(const QString &, const QString &) override {}
    QVariantMap topicOptions(const QString &) override { return {}; }
    void setTopicOptions(const QString &, const QVariantMap &) override {}
    int bookCountOfTopic(const QString &) override { return 1; }
    QVariantMap uiStatus() override { return {}; }
    void setUiStatusValue(const QString &, const QVariant &) override {}
    QVariantMap settingsCropMaps() override { return {}; }
    void stampVisit(const QString &, const QString &) override {}
    NoteAnchor noteAnchor(const QString &) override { return {}; }
    int notesCountBetween(const QString &, const QString &, int, int) override { return 0; }
    OutlineNoteInfo outlineNote(const QString &) override { return {}; }
};

class CorpusReaderStore final : public BlankReaderStore
{
public:
    // With `keepStatus` the interface status written is read back, as the application's is.
    explicit CorpusReaderStore(bool keepStatus = false) : m_keepStatus(keepStatus) {}

    QVariantMap status;
    // The file every document of this store opens.
    QString file = QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf");

    QString bookPath(const QString &) override { return file; }
    QVariantMap uiStatus() override { return status; }
    void setUiStatusValue(const QString &key, const QVariant &value) override
    {
        if (m_keepStatus)
            status[key] = value;
    }

private:
    bool m_keepStatus;
};
