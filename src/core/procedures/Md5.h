#pragma once

#include <QByteArray>
#include <QString>

// MD5 message digest (RFC 1321), written out here so that stored password digests never depend on
// a library's availability.
namespace core {

// The digest of the bytes as 32 lowercase hexadecimal digits.
QString md5Hex(const QByteArray& bytes);
// The digest of a text taken as Windows-1252 bytes.
QString ComputeMd5Hex(const QString& text);

}  // namespace core
