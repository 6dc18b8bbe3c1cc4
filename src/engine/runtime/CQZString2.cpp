// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/CQZString2.h>

#include <engine/runtime/QzOs.h>
#include <engine/runtime/QzString.h>

#include <climits>
#include <cstring>
#include <string>

// ---- Length-prefixed strings --------------------------------------------------------------------

namespace {

// Builds two kinds of heap string: plain length-prefixed blocks handed out through the C
// functions, and the counted blocks behind the string class. A string object holds one pointer to
// its first unit and finds the header just in front of it. Copies share a block by raising its
// count. Editing methods split a shared block first, then change the units, the stored length and
// the terminator together. Empty strings point at one static block that is neither counted nor
// freed, so code compares against it before trusting a count. A count of -1 marks a locked block,
// which copies duplicate instead of sharing.
constexpr int kPrefixBytes = 8;
// Keeps the byte size within int: at the limit of 1073741818 units, 8 + (n + 1) * 2 is 2147483646,
// just under INT_MAX.
constexpr int kMaxUnits = (INT_MAX - kPrefixBytes) / 2 - 1;

qz_wchar *allocPrefixed(int n)
{
    if (n < 0 || n > kMaxUnits)
        return nullptr;
    auto *block = static_cast<unsigned char *>(qz_malloc(kPrefixBytes + (n + 1) * 2));
    if (!block)
        return nullptr;
    // The stored count leaves out the terminator. The prefix is a fixed 8 bytes because
    // QZ_StringLen and QZ_FreeString step back by that distance.
    const uint64_t length = static_cast<uint64_t>(n);
    std::memcpy(block, &length, sizeof length);
    // Callers receive a pointer 8 bytes into the allocation, so passing it straight to qz_free
    // would be wrong; QZ_FreeString undoes the offset.
    auto *units = reinterpret_cast<qz_wchar *>(block + kPrefixBytes);
    std::memset(units, 0, static_cast<size_t>(n + 1) * 2);
    return units;
}

} // namespace

extern "C" qz_wchar *QZ_AllocString(const qz_wchar *units)
{
    if (!units)
        return nullptr;
    // The length comes from the terminator, so text after an embedded zero unit is not copied. Use
    // QZ_AllocStringLen and a memcpy to keep such text, as AllocSysString does.
    const int n = qz_wcslen(units);
    qz_wchar *s = allocPrefixed(n);
    if (s)
        std::memcpy(s, units, static_cast<size_t>(n) * 2);
    return s;
}

extern "C" qz_wchar *QZ_AllocStringLen(int n)
{
    return allocPrefixed(n);
}

extern "C" qz_wchar *QZ_AllocStringByteLen(int bytes)
{
    // INT_MAX is refused because the bytes + 1 below would overflow.
    if (bytes < 0 || bytes == INT_MAX)
        return nullptr;
    // An odd byte count rounds up: 5 bytes give 3 units, and 3 is the length stored in the prefix.
    return allocPrefixed((bytes + 1) / 2);
}

extern "C" void QZ_FreeString(qz_wchar *string)
{
    if (string)
        qz_free(reinterpret_cast<unsigned char *>(string) - kPrefixBytes);
}

extern "C" uint64_t QZ_StringLen(const qz_wchar *string)
{
    if (!string)
        return 0;
    uint64_t length;
    std::memcpy(&length, reinterpret_cast<const unsigned char *>(string) - kPrefixBytes,
                sizeof length);
    return length;
}

// ---- CQZString2 ---------------------------------------------------------------------------------

namespace {

// The process-wide empty block: never freed, never written through.
struct EmptyBlock
{
    CQZStringData2 header;
    qz_wchar smgChNil[4];
};
// The -1 here is the same value a locked block carries, which is why the methods test for this
// block before they read nRefs. The units follow the header directly, so data() lands on a zero
// unit and an empty string reads as terminated text.
EmptyBlock _smgInitData = {{-1, 0, 0}, {0, 0, 0, 0}};

CQZStringData2 *emptyData()
{
    return &_smgInitData.header;
}

// The largest length whose block size still fits an int: header, units and terminator together
// stay at or below INT_MAX.
constexpr int kMaxLength = static_cast<int>((INT_MAX - sizeof(CQZStringData2)) / 2 - 1);

// Covers the space and units 9 to 13 only, so a wide space such as U+3000 is not trimmed.
bool isSpaceUnit(qz_wchar u)
{
    return u == 32 || (u >= 9 && u <= 13);
}

// Index of needle within text[from, length), searching past embedded zero units; -1 if none.
int findUnits(const qz_wchar *text, int length, int from, const qz_wchar *needle, int n)
{
    // An empty needle matches at once, so the result is then from itself, provided from is not
    // past length.
    for (int i = from; i + n <= length; ++i)
        if (std::memcmp(text + i, needle, static_cast<size_t>(n) * 2) == 0)
            return i;
    return -1;
}

} // namespace

// Works because m_pchData points directly behind a header at all times, including for the empty
// block. Init must therefore run before anything calls this on a new object.
CQZStringData2 *CQZString2::GetData() const
{
    return reinterpret_cast<CQZStringData2 *>(m_pchData) - 1;
}

void CQZString2::Init()
{
    m_pchData = emptyData()->data();
}

// Overwrites m_pchData without releasing the block it pointed to, so the caller must have released
// that block or kept a pointer to it. The new units are uninitialized apart from the terminator,
// yet nDataLength already equals length. Length 0 succeeds with the empty block; a negative or too
// large length, or a failed allocation, also leaves the empty block but returns false.
bool CQZString2::AllocBuffer(int length)
{
    if (length <= 0 || length > kMaxLength) {
        Init();
        return length == 0;
    }
    auto *data = static_cast<CQZStringData2 *>(
        qz_malloc(static_cast<int>(sizeof(CQZStringData2)) + (length + 1) * 2));
    if (!data) {
        Init();
        return false;
    }
    data->nRefs = 1;
    data->nDataLength = length;
    data->nAllocLength = length;
    data->data()[length] = 0;
    m_pchData = data->data();
    return true;
}

void CQZString2::FreeData(CQZStringData2 *data)
{
    qz_free(data);
}

// Drops one owner and frees the block with the last one. A locked block has a single owner, so
// going from -1 to -2 frees it as well.
void CQZString2::Release(CQZStringData2 *data)
{
    if (data != emptyData() && --data->nRefs <= 0)
        FreeData(data);
}

void CQZString2::Release()
{
    Release(GetData());
    Init();
}

// Moves the text to a new block of exactly this capacity, which may be larger, equal (to split a
// shared block) or smaller (to drop spare room). A positive capacity must not be below the current
// length, because the whole text is copied. The new block starts with a count of 1.
void CQZString2::GrowTo(int capacity)
{
    CQZStringData2 *old = GetData();
    const int length = old->nDataLength;
    if (capacity <= 0) {
        Release();
        return;
    }
    if (!AllocBuffer(capacity)) {
        m_pchData = old->data();   // out of memory: keep the old text
        return;
    }
    std::memcpy(m_pchData, old->data(), static_cast<size_t>(length) * 2);
    GetData()->nDataLength = length;
    m_pchData[length] = 0;
    // Released last, since the text was still being read from the old block. Other owners keep it
    // alive.
    Release(old);
}

void CQZString2::CopyBeforeWrite()
{
    // A locked block has count -1 and so is edited in place, which keeps the pointer from
    // LockBuffer valid.
    if (GetData() != emptyData() && GetData()->nRefs > 1)
        GrowTo(GetData()->nDataLength);
}

// For callers about to overwrite the whole text: when the block cannot be reused its contents are
// dropped, not carried over. An unshared or locked block with enough room is kept.
void CQZString2::AllocBeforeWrite(int length)
{
    CQZStringData2 *data = GetData();
    if (data == emptyData() || data->nRefs > 1 || length > data->nAllocLength) {
        Release();
        AllocBuffer(length);
    }
}

void CQZString2::AssignCopy(int length, const qz_wchar *units)
{
    // The source may lie in our own block, which the allocation below can free.
    const qz_wchar *begin = m_pchData;
    const qz_wchar *end = m_pchData + GetData()->nAllocLength + 1;
    // Handles cases such as s = s.c_str() + 2. The units go to a temporary first, and the second
    // call then sees a source outside the block, so it recurses only once. The range includes the
    // terminator's position.
    if (length > 0 && units >= begin && units < end) {
        const std::u16string copy(units, static_cast<size_t>(length));
        AssignCopy(length, copy.data());
        return;
    }
    AllocBeforeWrite(length);
    // Reached when length is 0 and there was no block to reuse, or when the allocation failed. The
    // shared empty block must not be written. With a reusable block, length 0 continues and simply
    // stores a zero length.
    if (GetData() == emptyData())
        return;
    std::memmove(m_pchData, units, static_cast<size_t>(length) * 2);
    GetData()->nDataLength = length;
    m_pchData[length] = 0;
}

// Like AllocBuffer, it replaces m_pchData without releasing, so it is used on a fresh string or
// after the caller has saved the old block.
void CQZString2::ConcatCopy(int length1, const qz_wchar *units1, int length2,
                            const qz_wchar *units2)
{
    // Summed in 64 bits, since two valid int lengths can exceed INT_MAX together.
    const int64_t total = static_cast<int64_t>(length1) + length2;
    if (total == 0 || total > kMaxLength || !AllocBuffer(static_cast<int>(total)))
        return;
    std::memcpy(m_pchData, units1, static_cast<size_t>(length1) * 2);
    std::memcpy(m_pchData + length1, units2, static_cast<size_t>(length2) * 2);
}

void CQZString2::ConcatInPlace(int length, const qz_wchar *units)
{
    if (length <= 0)
        return;
    CQZStringData2 *data = GetData();
    // Appending in place needs an unshared block with room: length 3 in a block of 8 takes 2 more
    // units and becomes 5. Otherwise the new block has exactly the combined length with no slack,
    // so repeated appends reallocate unless GetBuffer reserved room earlier.
    if (data == emptyData() || data->nRefs > 1
        || static_cast<int64_t>(data->nDataLength) + length > data->nAllocLength) {
        // Copy first, then release: units may point into the old block.
        ConcatCopy(data->nDataLength, data->data(), length, units);
        if (GetData() == emptyData() && data != emptyData()) {
            m_pchData = data->data();   // out of memory: keep the old text
            return;
        }
        Release(data);
    } else {
        std::memmove(m_pchData + data->nDataLength, units, static_cast<size_t>(length) * 2);
        data->nDataLength += length;
        m_pchData[data->nDataLength] = 0;
    }
}

// dest must hold no block of its own, as AllocBuffer would lose it. Only copyLength units are
// filled; any extraLength units stay uninitialized for the caller to write.
void CQZString2::AllocCopy(CQZString2 &dest, int copyLength, int copyIndex,
                           int extraLength) const
{
    const int newLength = copyLength + extraLength;
    if (newLength <= 0) {
        dest.Init();
        return;
    }
    if (!dest.AllocBuffer(newLength))
        return;
    std::memcpy(dest.m_pchData, m_pchData + copyIndex, static_cast<size_t>(copyLength) * 2);
}

// Construction and assignment.

CQZString2::CQZString2()
{
    Init();
}

CQZString2::CQZString2(const CQZString2 &other)
{
    CQZStringData2 *data = other.GetData();
    // Someone may be writing through the pointer of a locked block, so the copy gets its own units
    // instead of sharing.
    if (data != emptyData() && data->nRefs < 0) {
        Init();
        AssignCopy(data->nDataLength, other.m_pchData);
    } else {
        m_pchData = other.m_pchData;
        // The empty block keeps its fixed count, so it is shared without counting.
        if (data != emptyData())
            ++data->nRefs;
    }
}

CQZString2::CQZString2(qz_wchar unit, int count)
{
    // A count below 1 skips the allocation and leaves the string empty.
    Init();
    if (count >= 1 && AllocBuffer(count))
        for (int i = 0; i < count; ++i)
            m_pchData[i] = unit;
}

CQZString2::CQZString2(const qz_wchar *units)
{
    Init();
    if (units)
        AssignCopy(qz_wcslen(units), units);
}

CQZString2::CQZString2(const char *gbk)
{
    // The assignment reads the current block's header, so m_pchData must be valid first.
    Init();
    *this = gbk;
}

CQZString2::~CQZString2()
{
    Release(GetData());
}

CQZString2 &CQZString2::operator=(const CQZString2 &other)
{
    // Covers self-assignment and two strings already sharing a block; neither needs a count
    // change.
    if (m_pchData == other.m_pchData)
        return *this;
    CQZStringData2 *mine = GetData();
    CQZStringData2 *theirs = other.GetData();
    const bool mineLocked = mine != emptyData() && mine->nRefs < 0;
    const bool theirsLocked = theirs != emptyData() && theirs->nRefs < 0;
    // If either side is locked, the units are copied. A locked destination keeps its block when
    // the text fits, so the pointer it handed out still sees the new text.
    if (mineLocked || theirsLocked) {
        AssignCopy(theirs->nDataLength, other.m_pchData);
    } else {
        // Releasing first cannot free their block, because other still holds its own reference to
        // it.
        Release();
        m_pchData = other.m_pchData;
        if (theirs != emptyData())
            ++theirs->nRefs;
    }
    return *this;
}

CQZString2 &CQZString2::operator=(const qz_wchar *units)
{
    AssignCopy(units ? qz_wcslen(units) : 0, units);
    return *this;
}

CQZString2 &CQZString2::operator=(const char *gbk)
{
    if (!gbk) {
        AssignCopy(0, nullptr);
        return *this;
    }
    const size_t bytes = std::strlen(gbk);
    // Text this long leaves the string unchanged.
    if (bytes >= static_cast<size_t>(kMaxLength))
        return *this;
    // A byte yields at most one unit, so bytes + 1 units hold the text and its terminator.
    std::u16string wide(bytes + 1, u'\0');
    const int n = qz_MultiByteToWideChar(wide.data(), static_cast<int>(bytes + 1), gbk,
                                         static_cast<int>(bytes + 1));
    // The converted terminator is counted in n.
    const int length = n > 0 && wide[static_cast<size_t>(n - 1)] == 0 ? n - 1 : n;
    AssignCopy(length, wide.data());
    return *this;
}

CQZString2 &CQZString2::operator=(qz_wchar unit)
{
    AssignCopy(1, &unit);
    return *this;
}

// Concatenation.

CQZString2 &CQZString2::operator+=(const CQZString2 &other)
{
    ConcatInPlace(other.GetLength(), other.m_pchData);
    return *this;
}

CQZString2 &CQZString2::operator+=(const qz_wchar *units)
{
    if (units)
        ConcatInPlace(qz_wcslen(units), units);
    return *this;
}

CQZString2 &CQZString2::operator+=(qz_wchar unit)
{
    ConcatInPlace(1, &unit);
    return *this;
}

CQZString2 operator+(const CQZString2 &a, const CQZString2 &b)
{
    CQZString2 s;
    s.ConcatCopy(a.GetLength(), a.m_pchData, b.GetLength(), b.m_pchData);
    return s;
}

CQZString2 operator+(const CQZString2 &a, const qz_wchar *b)
{
    CQZString2 s;
    s.ConcatCopy(a.GetLength(), a.m_pchData, qz_wcslen(b), b ? b : u"");
    return s;
}

CQZString2 operator+(const qz_wchar *a, const CQZString2 &b)
{
    CQZString2 s;
    s.ConcatCopy(qz_wcslen(a), a ? a : u"", b.GetLength(), b.m_pchData);
    return s;
}

CQZString2 operator+(const CQZString2 &a, qz_wchar b)
{
    CQZString2 s;
    s.ConcatCopy(a.GetLength(), a.m_pchData, 1, &b);
    return s;
}

CQZString2 operator+(qz_wchar a, const CQZString2 &b)
{
    CQZString2 s;
    s.ConcatCopy(1, &a, b.GetLength(), b.m_pchData);
    return s;
}

// Editing.

int CQZString2::Insert(int index, qz_wchar unit)
{
    CopyBeforeWrite();
    const int length = GetLength();
    index = index < 0 ? 0 : (index > length ? length : index);
    if (length >= kMaxLength)
        return length;
    // GrowTo keeps the old block when memory runs out, so the capacity is tested again; on failure
    // the text is unchanged and its old length is returned.
    if (GetData()->nAllocLength < length + 1) {
        GrowTo(length + 1);
        if (GetData()->nAllocLength < length + 1)
            return length;
    }
    // The + 1 carries the terminator along: inserting at 1 in "abc" moves b, c and the zero.
    std::memmove(m_pchData + index + 1, m_pchData + index,
                 static_cast<size_t>(length - index + 1) * 2);
    m_pchData[index] = unit;
    GetData()->nDataLength = length + 1;
    return length + 1;
}

int CQZString2::Insert(int index, const qz_wchar *units)
{
    const int n = qz_wcslen(units);
    if (n == 0)
        return GetLength();
    const std::u16string copy(units, static_cast<size_t>(n));   // units may be our own text
    CopyBeforeWrite();
    const int length = GetLength();
    index = index < 0 ? 0 : (index > length ? length : index);
    if (static_cast<int64_t>(length) + n > kMaxLength)
        return length;
    if (GetData()->nAllocLength < length + n) {
        GrowTo(length + n);
        if (GetData()->nAllocLength < length + n)
            return length;
    }
    // Opens a gap of n units and moves the terminator with the tail. The inserted text comes from
    // the temporary, as this move may have shifted the original.
    std::memmove(m_pchData + index + n, m_pchData + index,
                 static_cast<size_t>(length - index + 1) * 2);
    std::memcpy(m_pchData + index, copy.data(), static_cast<size_t>(n) * 2);
    GetData()->nDataLength = length + n;
    return length + n;
}

int CQZString2::Delete(int index, int count)
{
    const int length = GetLength();
    if (index < 0)
        index = 0;
    if (count <= 0 || index >= length)
        return length;
    // Clamped to what is left: index 3 and count 10 on 5 units removes 2.
    if (count > length - index)
        count = length - index;
    // Done after the early returns, so a call that removes nothing does not split a shared block.
    CopyBeforeWrite();
    // With length 5, index 1 and count 2, three units move: the two after the gap and the
    // terminator.
    std::memmove(m_pchData + index, m_pchData + index + count,
                 static_cast<size_t>(length - index - count + 1) * 2);
    GetData()->nDataLength = length - count;
    return length;
}

int CQZString2::Replace(qz_wchar oldUnit, qz_wchar newUnit)
{
    if (oldUnit == newUnit)
        return 0;
    const int length = GetLength();
    int count = 0;
    // Counting first means that a string without a match stays shared and is not copied.
    for (int i = 0; i < length; ++i)
        count += m_pchData[i] == oldUnit;
    if (count == 0)
        return 0;
    CopyBeforeWrite();
    for (int i = 0; i < length; ++i)
        if (m_pchData[i] == oldUnit)
            m_pchData[i] = newUnit;
    return count;
}

int CQZString2::Replace(const qz_wchar *oldText, const qz_wchar *newText)
{
    const int oldLength = qz_wcslen(oldText);
    if (oldLength == 0)
        return 0;
    // Both arguments may point into this string's own block, which is overwritten or released
    // below, so they are copied first.
    const std::u16string from(oldText, static_cast<size_t>(oldLength));
    const std::u16string to(newText ? newText : u"", static_cast<size_t>(qz_wcslen(newText)));
    const int length = GetLength();
    int count = 0;
    // Matches do not overlap, as the search resumes after the whole match: "aa" is found once in
    // "aaa".
    for (int i = findUnits(m_pchData, length, 0, from.data(), oldLength); i >= 0;
         i = findUnits(m_pchData, length, i + oldLength, from.data(), oldLength))
        ++count;
    if (count == 0)
        return 0;
    // For 10 units with 3 matches of 2 units replaced by 5, this is 10 + 3 * (5 - 2) = 19. The
    // 64-bit arithmetic prevents overflow before the limit check.
    const int64_t newLength =
        length + static_cast<int64_t>(count) * (static_cast<int64_t>(to.size()) - oldLength);
    if (newLength > kMaxLength)
        return 0;
    // The result is assembled aside because the pieces between matches are still read from the
    // current block.
    std::u16string result;
    result.reserve(static_cast<size_t>(newLength));
    int from0 = 0;
    for (int i = findUnits(m_pchData, length, 0, from.data(), oldLength); i >= 0;
         i = findUnits(m_pchData, length, i + oldLength, from.data(), oldLength)) {
        result.append(m_pchData + from0, static_cast<size_t>(i - from0));
        result.append(to);
        from0 = i + oldLength;
    }
    result.append(m_pchData + from0, static_cast<size_t>(length - from0));
    CQZStringData2 *data = GetData();
    if (data->nRefs > 1 || newLength > data->nAllocLength) {
        Release();
        if (!AllocBuffer(static_cast<int>(newLength)))
            return 0;
    }
    // Removing all the text of a shared string ends on the empty block, which must not be written.
    if (GetData() != emptyData()) {
        std::memcpy(m_pchData, result.data(), result.size() * 2);
        GetData()->nDataLength = static_cast<int>(newLength);
        m_pchData[newLength] = 0;
    }
    return count;
}

int CQZString2::Remove(qz_wchar unit)
{
    const int length = GetLength();
    int count = 0;
    for (int i = 0; i < length; ++i)
        count += m_pchData[i] == unit;
    if (count == 0)
        return 0;
    CopyBeforeWrite();
    int out = 0;
    // out never passes i, so the kept units can slide down within the same buffer.
    for (int i = 0; i < length; ++i)
        if (m_pchData[i] != unit)
            m_pchData[out++] = m_pchData[i];
    m_pchData[out] = 0;
    GetData()->nDataLength = out;
    return count;
}

void CQZString2::SetAt(int index, qz_wchar unit)
{
    if (index < 0 || index >= GetLength())
        return;
    CopyBeforeWrite();
    m_pchData[index] = unit;
}

void CQZString2::MakeUpper()
{
    CopyBeforeWrite();
    // Stops at the first zero unit, so text behind an embedded zero keeps its case. The empty
    // block starts with a zero, so nothing is written to it. Only ASCII letters change.
    for (qz_wchar *p = m_pchData; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<qz_wchar>(*p - 32);
}

void CQZString2::MakeLower()
{
    CopyBeforeWrite();
    for (qz_wchar *p = m_pchData; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<qz_wchar>(*p + 32);
}

void CQZString2::MakeReverse()
{
    const int length = GetLength();
    if (length < 2)
        return;
    CopyBeforeWrite();
    for (int i = 0, j = length - 1; i < j; ++i, --j) {
        const qz_wchar t = m_pchData[i];
        m_pchData[i] = m_pchData[j];
        m_pchData[j] = t;
    }
}

void CQZString2::TrimLeft()
{
    const int length = GetLength();
    int first = 0;
    while (first < length && isSpaceUnit(m_pchData[first]))
        ++first;
    if (first == 0)
        return;
    CopyBeforeWrite();
    // Moves the terminator too. Text of only spaces ends with length 0 but keeps its block.
    std::memmove(m_pchData, m_pchData + first, static_cast<size_t>(length - first + 1) * 2);
    GetData()->nDataLength = length - first;
}

void CQZString2::TrimRight()
{
    const int length = GetLength();
    int end = length;
    while (end > 0 && isSpaceUnit(m_pchData[end - 1]))
        --end;
    if (end == length)
        return;
    CopyBeforeWrite();
    m_pchData[end] = 0;
    GetData()->nDataLength = end;
}

void CQZString2::Empty()
{
    CQZStringData2 *data = GetData();
    if (data == emptyData())
        return;
    // An ordinary string gives up its block, while a locked one keeps it and only sets the length
    // to 0, so the locked pointer stays valid.
    if (data->nRefs >= 0) {
        Release();
    } else {
        data->nDataLength = 0;
        m_pchData[0] = 0;
    }
}

// Extraction.

CQZString2 CQZString2::Mid(int first) const
{
    // A first beyond the end makes the count negative, which the other overload turns into 0.
    return Mid(first, GetLength() - (first < 0 ? 0 : first));
}

CQZString2 CQZString2::Mid(int first, int count) const
{
    const int length = GetLength();
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    if (first > length)
        first = length;
    // Both arguments are clamped rather than rejected: on 5 units, first 3 with count 10 gives the
    // last 2, and first 9 gives an empty string.
    if (count > length - first)
        count = length - first;
    if (first == 0 && count == length)
        return *this;   // shares the block unless it is locked
    CQZString2 dest;
    AllocCopy(dest, count, first, 0);
    return dest;
}

CQZString2 CQZString2::Left(int count) const
{
    const int length = GetLength();
    if (count < 0)
        count = 0;
    if (count >= length)
        return *this;
    CQZString2 dest;
    AllocCopy(dest, count, 0, 0);
    return dest;
}

CQZString2 CQZString2::Right(int count) const
{
    const int length = GetLength();
    if (count < 0)
        count = 0;
    if (count >= length)
        return *this;
    CQZString2 dest;
    AllocCopy(dest, count, length - count, 0);
    return dest;
}

// Search.

int CQZString2::Find(qz_wchar unit) const
{
    return Find(unit, 0);
}

int CQZString2::Find(qz_wchar unit, int start) const
{
    const int length = GetLength();
    if (start < 0)
        start = 0;
    for (int i = start; i < length; ++i)
        if (m_pchData[i] == unit)
            return i;
    return -1;
}

int CQZString2::Find(const qz_wchar *text) const
{
    return Find(text, 0);
}

int CQZString2::Find(const qz_wchar *text, int start) const
{
    const int length = GetLength();
    // start equal to the length is allowed, so an empty text is found there, while a non-empty one
    // gives -1.
    if (!text || start > length)
        return -1;
    if (start < 0)
        start = 0;
    return findUnits(m_pchData, length, start, text, qz_wcslen(text));
}

int CQZString2::ReverseFind(qz_wchar unit) const
{
    for (int i = GetLength() - 1; i >= 0; --i)
        if (m_pchData[i] == unit)
            return i;
    return -1;
}

// Buffer access.

qz_wchar *CQZString2::GetBuffer(int minimum)
{
    CQZStringData2 *data = GetData();
    // Splits a shared block even if it is large enough, because the caller may write through the
    // result. An empty string asked for 0 units returns the static empty block, which must not be
    // written. Writing does not update the stored length; ReleaseBuffer does that.
    if (data->nRefs > 1 || minimum > data->nAllocLength) {
        const int length = data->nDataLength;
        // Never goes below the current length, since GrowTo copies the whole text.
        GrowTo(minimum < length ? length : minimum);
    }
    return m_pchData;
}

qz_wchar *CQZString2::GetBufferSetLength(int length)
{
    if (length < 0)
        length = 0;
    GetBuffer(length);
    // Skipped if the buffer could not grow to length, so the terminator is not written outside the
    // block.
    if (GetData() != emptyData() && length <= GetData()->nAllocLength) {
        GetData()->nDataLength = length;
        m_pchData[length] = 0;
    }
    return m_pchData;
}

void CQZString2::ReleaseBuffer(int length)
{
    CopyBeforeWrite();
    CQZStringData2 *data = GetData();
    if (data == emptyData())
        return;
    if (length < 0) {
        length = 0;
        // A negative length means measuring up to the first zero unit. The capacity bounds the
        // scan, so a completely filled buffer without a zero ends at nAllocLength, where a unit is
        // reserved for the terminator.
        while (length < data->nAllocLength && m_pchData[length])
            ++length;
    }
    if (length > data->nAllocLength)
        length = data->nAllocLength;
    data->nDataLength = length;
    m_pchData[length] = 0;
}

void CQZString2::FreeExtra()
{
    CQZStringData2 *data = GetData();
    // With length 0, GrowTo releases the block and the string returns to the empty one.
    if (data != emptyData() && data->nDataLength != data->nAllocLength)
        GrowTo(data->nDataLength);
}

qz_wchar *CQZString2::LockBuffer()
{
    // Separates the string from other owners first, so that -1 can stand for a single owner.
    qz_wchar *buffer = GetBuffer(0);
    if (GetData() != emptyData())
        GetData()->nRefs = -1;
    return buffer;
}

// Call this only after LockBuffer: it sets the count to 1 without looking, which on a shared block
// would forget the other owners.
void CQZString2::UnlockBuffer()
{
    if (GetData() != emptyData())
        GetData()->nRefs = 1;
}

qz_wchar *CQZString2::AllocSysString() const
{
    // Copies by stored length, so embedded zeros survive. An empty string gives a zero-length
    // string, not null, unless memory runs out.
    qz_wchar *s = QZ_AllocStringLen(GetLength());
    if (s)
        std::memcpy(s, m_pchData, static_cast<size_t>(GetLength()) * 2);
    return s;
}

int64_t CQZString2::RefCount() const
{
    // Without this test the empty block's stored -1 would read as locked.
    return GetData() == emptyData() ? 0 : GetData()->nRefs;
}

bool CQZString2::UsesEmptyBlock() const
{
    return GetData() == emptyData();
}
