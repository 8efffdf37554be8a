/*
 * Computes MD5 digests and uses them to compare a typed password with a stored digest. The bytes
 * are padded into 32-bit words, each block of 16 words is mixed into a four-word state, and the
 * final state is written out as hexadecimal. Blocks must be taken in order, because each one
 * starts from the state the one before it left. Stored digests match only while the tables, the
 * byte order, the upper-casing and the text conversion stay as they are.
 */
#include "core/procedures/Md5.h"

#include "platform/text/Text.h"

#include <array>
#include <cstdint>
#include <vector>

namespace core {

namespace {

using Word = std::uint32_t;

struct State {
    Word a = 0x67452301u;
    Word b = 0xefcdab89u;
    Word c = 0x98badcfeu;
    Word d = 0x10325476u;
};

Word RotateBitsLeft(Word x, int s) {
    // s must lie between 1 and 31, since shifting a 32-bit word by 32 is undefined; the table S
    // holds 4 to 23.
    return (x << s) | (x >> (32 - s));
}

Word Md5F(Word x, Word y, Word z) {
    return (x & y) | (~x & z);
}
Word Md5G(Word x, Word y, Word z) {
    return (x & z) | (y & ~z);
}
Word Md5H(Word x, Word y, Word z) {
    return x ^ y ^ z;
}
Word Md5I(Word x, Word y, Word z) {
    return y ^ (x | ~z);
}

// The additive constants of the 64 operations: floor(abs(sin(k + 1)) * 2^32).
constexpr std::array<Word, 64> T = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Shift amounts, four per round.
constexpr std::array<int, 16> S = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// The message word each operation takes, for operation k of the block.
int messageIndex(int k) {
    // Each round takes all 16 words once, in its own order: k = 17 gives (5 * 17 + 1) % 16 = 6.
    switch (k / 16) {
    case 0:
        return k;
    case 1:
        return (5 * k + 1) % 16;
    case 2:
        return (3 * k + 5) % 16;
    default:
        return (7 * k) % 16;
    }
}

Word roundFunction(int k, Word x, Word y, Word z) {
    switch (k / 16) {
    case 0:
        return Md5F(x, y, z);
    case 1:
        return Md5G(x, y, z);
    case 2:
        return Md5H(x, y, z);
    default:
        return Md5I(x, y, z);
    }
}

// Pads the message: the bytes, 0x80, zeros, and the length in bits as 64 bits, low word first,
// to a whole number of 64-byte blocks; then reads it as little-endian words.
std::vector<Word> PackMessageWords(const QByteArray& bytes) {
    const std::uint64_t n = static_cast<std::uint64_t>(bytes.size());
    // The 8 is the length field, and the + 1 leaves room for the 0x80 byte: 55 bytes give 63 / 64
    // + 1 = 1 block, while 56 bytes give 64 / 64 + 1 = 2.
    const std::size_t wordCount = static_cast<std::size_t>((n + 8) / 64 + 1) * 16;
    std::vector<Word> words(wordCount, 0);
    auto putByte = [&](std::uint64_t pos, std::uint8_t b) {
        // OR is enough because the words start at zero and each position is written once.
        words[pos / 4] |= static_cast<Word>(b) << ((pos % 4) * 8);
    };
    for (std::uint64_t pos = 0; pos < n; ++pos)
        putByte(pos, static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(pos)]));
    putByte(n, 0x80);
    const std::uint64_t bits = n * 8;
    words[wordCount - 2] = static_cast<Word>(bits);
    words[wordCount - 1] = static_cast<Word>(bits >> 32);
    return words;
}

void transformBlock(State& state, const Word* x) {
    Word a = state.a, b = state.b, c = state.c, d = state.d;
    for (int k = 0; k < 64; ++k) {
        // Four shifts per round, used in turn: k = 17 takes S[1 * 4 + 1], which is 9.
        const int s = S[(k / 16) * 4 + k % 4];
        const Word sum = a + roundFunction(k, b, c, d) + x[messageIndex(k)] + T[k];
        // b is replaced last, because its old value both moves into c and is added to the rotated
        // sum.
        a = d;
        d = c;
        c = b;
        b = b + RotateBitsLeft(sum, s);
    }
    state.a += a;
    state.b += b;
    state.c += c;
    state.d += d;
}

// The word's four bytes, low byte first, as lowercase hexadecimal digits.
QString FormatWordHex(Word w) {
    QByteArray bytes;
    for (int k = 0; k < 4; ++k)
        bytes.append(static_cast<char>((w >> (8 * k)) & 0xff));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

QString md5Hex(const QByteArray& bytes) {
    const std::vector<Word> words = PackMessageWords(bytes);
    State state;
    for (std::size_t block = 0; block < words.size(); block += 16)
        transformBlock(state, words.data() + block);
    QString digest;
    for (Word w : {state.a, state.b, state.c, state.d})
        digest += FormatWordHex(w);
    return digest;
}

QString ComputeMd5Hex(const QString& text) {
    return md5Hex(text::toCp1252(text));
}

QString PasswordDigest(const QString& password) {
    return ComputeMd5Hex(text::ucase(password));
}

bool PasswordMatches(const QVariant& storedDigest, const QString& entry) {
    // The comparison is case-sensitive, so a stored digest has to be in the lowercase that
    // FormatWordHex writes.
    return text::isNull(storedDigest) || PasswordDigest(entry) == storedDigest.toString();
}

} // namespace core
