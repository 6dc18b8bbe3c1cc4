// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// UTF-16 strings of the engine (units are qz_wchar, no surrogate handling):
// - CQZString2, a value class over a shared, reference-counted block with copy-on-write;
// - length-prefixed strings (QZ_AllocString family): heap strings with a 64-bit unit count in
//   the 8 bytes before the first unit, handed across the engine's interfaces and freed by the
//   receiver with QZ_FreeString.
//
// CQZString2 counts are not atomic: strings sharing a block must be used from one thread at a
// time. Hand text to another thread as a length-prefixed string.

#include <engine/runtime/QzTypes.h>

extern "C" {

// A copy of a zero-terminated string (null gives null).
qz_wchar *QZ_AllocString(const qz_wchar *units);
// n zero units plus the terminator (null for n < 0 or when memory runs out).
qz_wchar *QZ_AllocStringLen(int n);
// (bytes + 1) / 2 zero units plus the terminator.
qz_wchar *QZ_AllocStringByteLen(int bytes);
// Frees a length-prefixed string; null is ignored.
void QZ_FreeString(qz_wchar *string);
// The unit count stored in front of a length-prefixed string (0 for null).
uint64_t QZ_StringLen(const qz_wchar *string);

} // extern "C"

// The header in front of a CQZString2's characters.
struct CQZStringData2
{
    int64_t nRefs;      // 1 owned, n shared, -1 locked
    int32_t nDataLength;
    int32_t nAllocLength;
    qz_wchar *data() { return reinterpret_cast<qz_wchar *>(this + 1); }
};

class CQZString2
{
public:
    CQZString2();
    CQZString2(const CQZString2 &other);
    CQZString2(qz_wchar unit, int count);
    CQZString2(const qz_wchar *units);        // null gives empty
    CQZString2(const char *gbk);              // GBK text; null gives empty
    ~CQZString2();

    CQZString2 &operator=(const CQZString2 &other);
    CQZString2 &operator=(const qz_wchar *units);
    CQZString2 &operator=(const char *gbk);
    CQZString2 &operator=(qz_wchar unit);

    CQZString2 &operator+=(const CQZString2 &other);
    CQZString2 &operator+=(const qz_wchar *units);
    CQZString2 &operator+=(qz_wchar unit);
    friend CQZString2 operator+(const CQZString2 &a, const CQZString2 &b);
    friend CQZString2 operator+(const CQZString2 &a, const qz_wchar *b);
    friend CQZString2 operator+(const qz_wchar *a, const CQZString2 &b);
    friend CQZString2 operator+(const CQZString2 &a, qz_wchar b);
    friend CQZString2 operator+(qz_wchar a, const CQZString2 &b);

    int GetLength() const { return GetData()->nDataLength; }
    bool IsEmpty() const { return GetLength() == 0; }
    operator const qz_wchar *() const { return m_pchData; }
    const qz_wchar *c_str() const { return m_pchData; }
    qz_wchar GetAt(int index) const { return m_pchData[index]; }

    int Insert(int index, qz_wchar unit);
    int Insert(int index, const qz_wchar *units);
    int Delete(int index, int count = 1);
    int Replace(qz_wchar oldUnit, qz_wchar newUnit);
    int Replace(const qz_wchar *oldText, const qz_wchar *newText);
    int Remove(qz_wchar unit);
    void SetAt(int index, qz_wchar unit);   // ignored outside 0 <= index < length
    void MakeUpper();
    void MakeLower();
    void MakeReverse();   // reverses the order of the units
    void TrimLeft();
    void TrimRight();
    void Empty();

    CQZString2 Mid(int first) const;
    CQZString2 Mid(int first, int count) const;
    CQZString2 Left(int count) const;
    CQZString2 Right(int count) const;

    int Find(qz_wchar unit) const;
    int Find(qz_wchar unit, int start) const;
    int Find(const qz_wchar *text) const;
    int Find(const qz_wchar *text, int start) const;
    int ReverseFind(qz_wchar unit) const;

    qz_wchar *GetBuffer(int minimum);
    qz_wchar *GetBufferSetLength(int length);
    void ReleaseBuffer(int length = -1);
    void FreeExtra();
    qz_wchar *LockBuffer();
    void UnlockBuffer();
    qz_wchar *AllocSysString() const;        // a new length-prefixed copy (QZ_FreeString)

    // The block's reference count (1 owned, n shared, -1 locked); 0 for the empty block.
    int64_t RefCount() const;
    // True while this string uses the process-wide empty block.
    bool UsesEmptyBlock() const;

private:
    CQZStringData2 *GetData() const;
    void Init();
    bool AllocBuffer(int length);
    void AllocBeforeWrite(int length);
    void CopyBeforeWrite();
    void AssignCopy(int length, const qz_wchar *units);
    void ConcatCopy(int length1, const qz_wchar *units1, int length2, const qz_wchar *units2);
    void ConcatInPlace(int length, const qz_wchar *units);
    void AllocCopy(CQZString2 &dest, int copyLength, int copyIndex, int extraLength) const;
    void Release();
    static void Release(CQZStringData2 *data);
    static void FreeData(CQZStringData2 *data);
    void GrowTo(int capacity);

    qz_wchar *m_pchData;
};
