#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// MD5 message digest (RFC 1321), written out here so that stored password digests never depend on
// a library's availability.
namespace core {

// The digest of the bytes as 32 lowercase hexadecimal digits.
QString md5Hex(const QByteArray& bytes);
// The digest of a text taken as Windows-1252 bytes.
QString ComputeMd5Hex(const QString& text);

// The digest the data file keeps of the system password: that of the password in upper case, so
// that the password is the same whatever the letter case it is typed in.
QString PasswordDigest(const QString& password);
// True when the entry is the password of the stored digest; a Null digest (no password set) lets
// every entry through.
bool PasswordMatches(const QVariant& storedDigest, const QString& entry);

} // namespace core
