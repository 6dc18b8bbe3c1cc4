// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Fingerprints the sync engines compare between devices, and the checksum utility.
//
// Every checksum and digest is taken over the text description of a value (describeValue of
// the foundation library: a string is itself, a number its decimal text, nil no text, maps
// with keys ascending), so two installations compute the same numbers for the same values.
// Plain functions: any thread may call them.

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

namespace store {
class Record;
}

namespace QlSyncForms {

// The text a checksum or digest is taken over; empty for nil.
QString valueText(const QVariant &value);
// CRC-32 (as zlib and the zip format compute it, started from 0) of the value text's UTF-8
// bytes; 0 for nil.
quint32 valueChecksum(const QVariant &value);
// The 16 MD5 bytes of a text's UTF-8 bytes, written as a data value ("<xxxxxxxx ...>").
QString digestText(const QString &text);
// Attribute name -> checksum (an unsigned number) of every attribute of the record's entity
// except those left out, read through the record's valueForKey().
QVariantMap checksumDictionary(store::Record &record, const QSet<QString> &leftOut);
// The whole record as an archived dictionary of its attributes that have a value.
QByteArray recordArchive(store::Record &record, const QSet<QString> &leftOut);
// "%f,%f,%f,%f,%d": a rectangle rounded to single precision, then its page number.
QString rectangleText(const QVariant &rect, int page);

} // namespace QlSyncForms

// CRC-16 of the checksum utility. crc_16 is CRC-16/ARC (reflected 0x8005, start 0): 0 for no
// bytes; crc_modbus is CRC-16/MODBUS (start 0xFFFF): 0xFFFF for no bytes. One table, built
// on first use and kept for the process; two threads building it at once write equal values.
std::uint16_t crc_16(const unsigned char *bytes, std::size_t length);
std::uint16_t crc_modbus(const unsigned char *bytes, std::size_t length);
std::uint16_t update_crc_16(std::uint16_t crc, unsigned char byte);
void init_crc16_tab();
