// SPDX-License-Identifier: AGPL-3.0-or-later
// A record's value row keeps only values that are not nil: whatever the writes, it reads back
// what a full row would, across the 64-attribute word boundaries, and copies stay apart.
#include <platform/foundation/Archive.h>
#include <platform/store/FetchArena_p.h>
#include <platform/store/ValueRow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

using store::ValueRow;

namespace {

void expectSame(const ValueRow &row, const QList<QVariant> &full, const char *when)
{
    ASSERT_EQ(row.size(), full.size()) << when;
    int held = 0;
    for (int i = 0; i < full.size(); ++i) {
        EXPECT_EQ(row.at(i), full.at(i)) << when << " at " << i;
        held += full.at(i).isValid() ? 1 : 0;
    }
    EXPECT_EQ(row.heldCount(), held) << when;
    // Several values at once read where at() does, in any order, across word boundaries, with
    // nil for indexes out of range.
    const int size = int(full.size());
    std::vector<int> indexes{-1, size, 0, size - 1};
    for (int i = 0; i < size; ++i)
        indexes.push_back(i);
    for (int i = size - 1; i >= 0; i -= 3)
        indexes.push_back(i);
    std::vector<const QVariant *> values(indexes.size(), nullptr);
    row.atEach(indexes.data(), values.data(), int(indexes.size()));
    for (size_t k = 0; k < indexes.size(); ++k) {
        const int index = indexes[k];
        if (index < 0 || index >= size)
            EXPECT_FALSE(values[k]->isValid()) << when << " at " << index;
        else
            EXPECT_EQ(values[k], &row.at(index)) << when << " at " << index;
    }
    EXPECT_FALSE(row.value(-1).isValid()) << when;
    EXPECT_FALSE(row.value(int(full.size())).isValid()) << when;
}

} // namespace

TEST(ValueRow, RandomWritesReadBackAsAFullRowAcrossWordBoundaries)
{
    for (const int size : {1, 63, 64, 65, 94, 128, 129, 200}) {
        std::mt19937 random{unsigned(size)};
        QList<QVariant> full(size);
        ValueRow row(size);
        expectSame(row, full, "empty");
        for (int step = 0; step < 4000; ++step) {
            const int index = int(random() % unsigned(size));
            QVariant value;
            switch (random() % 4) {
            case 0: break;   // nil: the value is let go
            case 1: value = QVariant(qint64(step)); break;
            case 2: value = QVariant(QString::number(step)); break;
            default: value = QVariant(double(step) / 3); break;
            }
            row.set(index, value);
            full[index] = value;
        }
        expectSame(row, full, "after writes");
        expectSame(ValueRow(full), full, "built from a full row");
    }
}

TEST(ValueRow, CopiesAreIndependentAndClearingKeepsTheSize)
{
    // Rows whose bits are kept in place and rows whose bits need words of their own.
    for (const int size : {70, 128, 129, 300}) {
        SCOPED_TRACE(size);
        QList<QVariant> full(size);
        full[0] = QStringLiteral("first");
        full[63] = qint64(63);
        full[64] = qint64(64);
        full[size - 1] = QStringLiteral("last");
        const ValueRow stored(full);
        ValueRow edited = stored;
        edited.set(64, QVariant());
        edited.set(5, 1.5);
        expectSame(stored, full, "the stored row after the copy was written");
        QList<QVariant> expected = full;
        expected[64] = QVariant();
        expected[5] = 1.5;
        expectSame(edited, expected, "the written copy");

        // Moved and assigned, between rows of either kind and sizes, each row reads its own.
        ValueRow moved = std::move(edited);
        expectSame(moved, expected, "moved");
        EXPECT_TRUE(edited.isEmpty());
        ValueRow other(size == 70 ? 300 : 70);
        other.set(1, QStringLiteral("other"));
        ValueRow assigned = other;
        assigned = stored;
        expectSame(assigned, full, "assigned over a row of another size");
        assigned = std::move(moved);
        expectSame(assigned, expected, "moved over a row");
        EXPECT_TRUE(moved.isEmpty());
        EXPECT_EQ(other.value(1).toString(), QStringLiteral("other"));
        moved = other; // a row moved from takes values again
        EXPECT_EQ(moved.value(1).toString(), QStringLiteral("other"));

        assigned.clearValues();
        expectSame(assigned, QList<QVariant>(size), "cleared");
        ValueRow none = stored;
        none.clear();
        EXPECT_TRUE(none.isEmpty());
        EXPECT_FALSE(none.value(0).isValid());
        EXPECT_FALSE(stored.isEmpty());
        none = stored;
        expectSame(none, full, "a cleared row assigned again");
    }
}

TEST(ValueRow, RowsOfAFetchArenaBehaveAsOthersAndOutliveIt)
{
    // Rows made in a fetch's arena (the first few from the heap, the rest side by side in its
    // slabs), then written, copied, cleared and let go in a random order after the arena ends.
    constexpr int kRows = 300, kSize = 70;
    std::mt19937 random{7};
    std::vector<QList<QVariant>> full(kRows, QList<QVariant>(kSize));
    std::vector<std::unique_ptr<ValueRow>> rows;
    {
        store::detail::FetchArena arena;
        for (int r = 0; r < kRows; ++r) {
            for (int i = 0; i < kSize; ++i) {
                if (random() % 3 == 0)
                    full[r][i] = (i % 2) ? QVariant(QStringLiteral("r%1 i%2").arg(r).arg(i)) : QVariant(qint64(r * i));
            }
            arena.nextRow();
            rows.push_back(std::make_unique<ValueRow>(full[r], &arena));
        }
    }
    std::vector<ValueRow> copies;
    for (int r = 0; r < kRows; ++r) {
        ValueRow &row = *rows[r];
        switch (r % 4) {
        case 0: // a value of the row written into another place of it, then one let go
            row.set(1, row.at(0).isValid() ? row.at(0) : QVariant(qint64(-1)));
            full[r][1] = row.at(1);
            row.set(64, QVariant());
            full[r][64] = QVariant();
            break;
        case 1: // a copy kept, then the row written
            copies.push_back(row);
            row.set(5, QStringLiteral("new"));
            expectSame(copies.back(), full[r], "a copy after its row was written");
            full[r][5] = QStringLiteral("new");
            break;
        case 2:
            row.clearValues();
            full[r] = QList<QVariant>(kSize);
            break;
        default:
            break;
        }
        expectSame(row, full[r], "after the change");
    }
    std::shuffle(rows.begin(), rows.end(), random);
    rows.resize(kRows / 2);
    for (const ValueRow &copy : copies)
        EXPECT_EQ(copy.size(), kSize);
    copies.clear();
    for (const auto &row : rows)
        EXPECT_EQ(row->size(), kSize);
}

// Pieces of a fetch's arena, of every size it gives (the first rows' and the large ones from the
// heap, the rest side by side in slabs, no arena at all), start where any object may and keep
// every byte they were given, and go back in any order, before or after their arena ends.
TEST(FetchArena, PiecesStartAlignedKeepTheirBytesAndGoBackInAnyOrder)
{
    using store::detail::FetchArena;
    constexpr std::size_t kLargestPacked = FetchArena::kLargestSlab / 8;
    const std::size_t sizes[] = {1,   7,   8,   9,   15,  16,   17,                 24,
                                 104, 136, 137, 144, 304, 1000, kLargestPacked - 8, kLargestPacked + 1,
                                 20000};
    struct Piece
    {
        unsigned char *at;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<Piece> pieces;
    std::mt19937 random{11};
    std::vector<Piece> keptPastArena;
    {
        FetchArena arena;
        for (int row = 0; row < 3000; ++row) {
            arena.nextRow();
            const std::size_t size = sizes[std::size_t(row) % std::size(sizes)];
            FetchArena *from = row % 5 == 4 ? nullptr : &arena;
            auto *at = static_cast<unsigned char *>(FetchArena::allocate(from, size));
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignof(std::max_align_t), 0u) << "size " << size;
            const auto fill = static_cast<unsigned char>(row * 31 + 1);
            std::fill_n(at, size, fill);
            pieces.push_back({at, size, fill});
        }
        for (const Piece &p : pieces)
            ASSERT_TRUE(std::all_of(p.at, p.at + p.size, [&p](unsigned char b) { return b == p.fill; }))
                << "a piece of " << p.size << " bytes was written over";
        std::shuffle(pieces.begin(), pieces.end(), random);
        // Half go back while the arena still fills its slab, half after it has ended.
        keptPastArena.assign(pieces.begin() + std::ptrdiff_t(pieces.size() / 2), pieces.end());
        pieces.resize(pieces.size() / 2);
        for (const Piece &p : pieces)
            FetchArena::release(p.at);
        FetchArena::release(nullptr);
    }
    for (const Piece &p : keptPastArena) {
        ASSERT_TRUE(std::all_of(p.at, p.at + p.size, [&p](unsigned char b) { return b == p.fill; }))
            << "a piece of " << p.size << " bytes changed after its arena ended";
        FetchArena::release(p.at);
    }
}

// Read while archives are left encoded, a row's stored archive reads decoded however often and
// in whatever order, whichever other rows are read between, and stays held as its bytes after;
// read outside the scope it is decoded in place as before.
TEST(ValueRow, ArchivesReadInAPassStayEncodedInTheirRows)
{
    const auto archive = [](int i) {
        return QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                        {QStringLiteral("text"), QStringLiteral("comment %1").arg(i)}}};
    };
    const auto encoded = [](const QByteArray &bytes) {
        return QVariant::fromValue(store::EncodedArchive{bytes});
    };
    // More rows than the pass keeps decoded at once, one damaged, one holding two archives.
    constexpr int kRows = 40, kDamaged = 7, kTwo = 11;
    std::vector<ValueRow> rows;
    for (int i = 0; i < kRows; ++i) {
        QList<QVariant> full{QStringLiteral("id %1").arg(i),
                             encoded(i == kDamaged ? QByteArray("\x01\x02", 2) : Archive::encode(archive(i))),
                             i == kTwo ? encoded(Archive::encode(archive(-i))) : QVariant()};
        rows.emplace_back(full);
    }
    const auto expected = [&](int i) { return i == kDamaged ? QVariant() : QVariant(archive(i)); };
    {
        store::ArchivesLeftEncoded pass;
        {
            store::ArchivesLeftEncoded nested;
            EXPECT_EQ(rows[0].at(1), expected(0));
        }
        EXPECT_TRUE(store::ArchivesLeftEncoded::active()) << "a nested scope ends only itself";
        for (int round = 0; round < 2; ++round)
            for (int k = 0; k < kRows; ++k) {
                const int i = round == 0 ? k : kRows - 1 - k;
                EXPECT_EQ(rows[size_t(i)].at(1), expected(i)) << "row " << i << " round " << round;
            }
        // Both archives of one row read at once stand side by side.
        const int both[] = {1, 2};
        const QVariant *values[2] = {};
        rows[kTwo].atEach(both, values, 2);
        EXPECT_EQ(*values[0], expected(kTwo));
        EXPECT_EQ(*values[1], QVariant(archive(-kTwo)));
        EXPECT_EQ(rows[3].at(0), QVariant(QStringLiteral("id 3")));
    }
    EXPECT_FALSE(store::ArchivesLeftEncoded::active());
    for (int i = 0; i < kRows; ++i)
        EXPECT_TRUE(ValueRow::isEncoded(rows[size_t(i)].rawAt(1))) << "row " << i;
    EXPECT_EQ(rows[5].at(1), expected(5));
    EXPECT_FALSE(ValueRow::isEncoded(rows[5].rawAt(1))) << "read outside a pass, decoded in place";
    EXPECT_EQ(rows[5].at(1), expected(5));
}
