// A small MessagePack reader and writer over QVariant: the desktop talks to the server only through
// its HTTP interface, so it does not link the server's codec and the C library beneath it.
#include "msgpack_variant.h"

#include <QVariantList>
#include <QVariantMap>
#include <QtEndian>

#include <bit>
#include <cstring>

namespace {

// Nesting the server never sends; a bound keeps hostile input from exhausting the stack.
constexpr int kMaxDepth = 32;

// Walks a cursor over the bytes. Any shortfall sets the failed flag, and the loops below stop at
// it; values built after a failure are dropped by msgpackDecode.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_pos(bytes.constData()), m_end(m_pos + bytes.size()) {}

    bool atEnd() const { return m_pos == m_end; }
    bool failed() const { return m_failed; }

    QVariant value(int depth);

private:
    // Reads sizeof(T) bytes as big-endian, so the quint16 bytes 0x01 0x02 give 258. With too few
    // bytes left it fails, does not advance and returns 0.
    template <class T>
    T number()
    {
        T v{};
        if (m_end - m_pos < qsizetype(sizeof v))
            return fail(), T{};
        std::memcpy(&v, m_pos, sizeof v);
        m_pos += sizeof v;
        return qFromBigEndian(v);
    }
    QVariant string(quint32 size);
    QVariant array(quint32 count, int depth);
    QVariant map(quint32 count, int depth);
    QVariant fail()
    {
        m_failed = true;
        return {};
    }

    const char *m_pos;
    const char *m_end;
    bool m_failed = false;
};

// The length comes from the header, so it is checked against the bytes left before anything is
// read.
QVariant Reader::string(quint32 size)
{
    if (m_end - m_pos < qsizetype(size))
        return fail();
    const QString s = QString::fromUtf8(m_pos, qsizetype(size));
    m_pos += size;
    return s;
}

// A header may claim up to 2^32-1 items. Each item takes at least one byte, so a count larger than
// the input fails once the bytes run out instead of looping on.
QVariant Reader::array(quint32 count, int depth)
{
    QVariantList list;
    for (quint32 i = 0; i < count && !m_failed; ++i)
        list.append(value(depth + 1));
    return list;
}

// Only string keys are accepted. A key that appears twice keeps its last value, since
// QVariantMap::insert replaces.
QVariant Reader::map(quint32 count, int depth)
{
    QVariantMap out;
    for (quint32 i = 0; i < count && !m_failed; ++i) {
        const QVariant key = value(depth + 1);
        if (key.typeId() != QMetaType::QString)
            return fail();
        out.insert(key.toString(), value(depth + 1));
    }
    return out;
}

// Top-level items are read at depth 0 and each container's items one deeper. Items at depth 32 are
// still read; an item at depth 33 fails.
QVariant Reader::value(int depth)
{
    if (depth > kMaxDepth || m_pos == m_end)
        return fail();
    const quint8 b = quint8(*m_pos++);
    // Positive fixint: the byte is the value. Negative fixint is read as a signed byte, so 0xff
    // gives -1 and 0xe0 gives -32.
    if (b <= 0x7f)
        return qint64(b);
    if (b >= 0xe0)
        return qint64(qint8(b));
    // The count or length sits in the marker's low bits: 0x93 is a three-item array, and 0xa5 a
    // five-byte string.
    if ((b & 0xf0) == 0x80)
        return map(b & 0x0f, depth);
    if ((b & 0xf0) == 0x90)
        return array(b & 0x0f, depth);
    if ((b & 0xe0) == 0xa0)
        return string(b & 0x1f);
    switch (b) {
    case 0xc0: return QVariant();
    case 0xc2: return false;
    case 0xc3: return true;
    case 0xca: return double(std::bit_cast<float>(number<quint32>()));
    case 0xcb: return std::bit_cast<double>(number<quint64>());
    case 0xcc: return qint64(number<quint8>());
    case 0xcd: return qint64(number<quint16>());
    case 0xce: return qint64(number<quint32>());
    // Values above INT64_MAX stay quint64: 0xffffffffffffffff is not wrapped to -1.
    case 0xcf: {
        const quint64 v = number<quint64>();
        return v > quint64(INT64_MAX) ? QVariant(v) : QVariant(qint64(v));
    }
    case 0xd0: return qint64(number<qint8>());
    case 0xd1: return qint64(number<qint16>());
    case 0xd2: return qint64(number<qint32>());
    case 0xd3: return qint64(number<qint64>());
    case 0xd9: return string(number<quint8>());
    case 0xda: return string(number<quint16>());
    case 0xdb: return string(number<quint32>());
    case 0xdc: return array(number<quint16>(), depth);
    case 0xdd: return array(number<quint32>(), depth);
    case 0xde: return map(number<quint16>(), depth);
    case 0xdf: return map(number<quint32>(), depth);
    default: return fail();  // bin, ext: the interface never sends them
    }
}

// Writes the marker byte, then the value's bytes in big-endian order.
template <class T>
void appendBig(QByteArray &out, quint8 marker, T v)
{
    out.append(char(marker));
    const T big = qToBigEndian(v);
    out.append(reinterpret_cast<const char *>(&big), sizeof big);
}

// A header whose count fits the fix form, else the 16- or 32-bit form.
void appendHeader(QByteArray &out, quint8 fix, quint32 fixLimit, quint8 marker16, quint32 count)
{
    // The 32-bit marker always follows the 16-bit one (0xdc to 0xdd, 0xde to 0xdf, 0xda to 0xdb).
    // With fixLimit 0, the fix form is never taken. A 20-item list gives 0xdc 0x00 0x14.
    if (count < fixLimit)
        out.append(char(fix | count));
    else if (count <= 0xffff)
        appendBig(out, marker16, quint16(count));
    else
        appendBig(out, marker16 + 1, count);
}

// Only the one-byte fixint forms and the 8-byte forms are written: 200 becomes 0xcf plus eight
// bytes, and -33 becomes 0xd3 plus eight bytes. The reader takes both.
void appendInt(QByteArray &out, qint64 v)
{
    if (v >= 0 && v <= 0x7f)
        out.append(char(v));
    else if (v >= -32 && v < 0)
        out.append(char(qint8(v)));
    else if (v > 0)
        appendBig(out, 0xcf, quint64(v));
    else
        appendBig(out, 0xd3, v);
}

// Nested maps follow the same keyOrder as the top-level one.
void append(QByteArray &out, const QVariant &value, const QStringList &keyOrder)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        out.append(char(value.toBool() ? 0xc3 : 0xc2));
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        appendInt(out, value.toLongLong());
        return;
    case QMetaType::ULongLong:
        appendBig(out, 0xcf, value.toULongLong());
        return;
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        // Strings under 32 bytes go in the marker: a 5-byte string starts with 0xa5.
        if (utf8.size() < 32)
            out.append(char(0xa0 | utf8.size()));
        else
            appendHeader(out, 0, 0, 0xda, quint32(utf8.size()));  // str 8 is not needed: 16 reads the same
        out.append(utf8);
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        appendHeader(out, 0x90, 16, 0xdc, quint32(list.size()));
        for (const QVariant &item : list)
            append(out, item, keyOrder);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        appendHeader(out, 0x80, 16, 0xde, quint32(map.size()));
        // keyOrder names present in the map come first, in keyOrder's order, then the remaining
        // keys in QVariantMap's sorted order. With keyOrder {"section","key","value"} and keys
        // {note, key, section, value}, the order written is section, key, value, note.
        QStringList keys;
        for (const QString &key : keyOrder)
            if (map.contains(key))
                keys.append(key);
        for (const QString &key : map.keys())
            if (!keyOrder.contains(key))
                keys.append(key);
        for (const QString &key : keys) {
            append(out, key, keyOrder);
            append(out, map.value(key), keyOrder);
        }
        return;
    }
    // Any other type is written as nil (0xc0), an invalid QVariant included.
    default:
        out.append(char(0xc0));
    }
}

} // namespace

// The bytes must hold exactly one value. The input 0x01 0x02 reads 1 but is not at its end, so the
// result is nil and ok is false. Empty input fails on its first read.
QVariant msgpackDecode(const QByteArray &bytes, bool *ok)
{
    Reader reader(bytes);
    const QVariant value = reader.value(0);
    const bool good = !reader.failed() && reader.atEnd();
    if (ok)
        *ok = good;
    return good ? value : QVariant();
}

QByteArray msgpackEncode(const QVariant &value, const QStringList &keyOrder)
{
    QByteArray out;
    append(out, value, keyOrder);
    return out;
}
