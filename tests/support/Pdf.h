#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>

// The page count of a PDF file as its page tree states it; -1 when the file is missing or has none.
inline int pdfPageCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString content = QString::fromLatin1(file.readAll());
    static const QRegularExpression pages(QStringLiteral("/Type\\s*/Pages\\b[^>]*?/Count\\s+(\\d+)"));
    const QRegularExpressionMatch m = pages.match(content);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
