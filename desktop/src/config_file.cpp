// The server's configuration file, read and written as the server does.
#include "config_file.h"

#include <QFile>
#include <QSaveFile>
#include <QVariantMap>

#include <algorithm>
#include <cctype>

namespace {

// The server's entry sizes, terminating zero included.
constexpr qsizetype kNameBytes = 63;
constexpr qsizetype kValueBytes = 255;

// An entry's raw bytes as read; each entry carries its section, so format can group the entries
// again.
struct Entry {
    QByteArray section, key, value;
};

// A ';' or '#' anywhere cuts the value, even inside quotes: "a;b" is cut to "a, and with only one
// quote left, the quote stays. Example: ' "a b" ; note' becomes '"a b"', then 'a b'.
QByteArray cleanValue(QByteArray value)
{
    value = value.trimmed();
    for (const char stop : {';', '#'})
        if (const qsizetype at = value.indexOf(stop); at >= 0)
            value.truncate(at);
    value = value.trimmed();
    const qsizetype lastQuote = value.lastIndexOf('"');
    // A second quote is needed (lastQuote > 0), so a lone leading quote stays part of the value.
    if (value.startsWith('"') && lastQuote > 0)
        value = value.mid(1, lastQuote - 1);
    return value;
}

QList<Entry> readEntries(const QString &path)
{
    QFile file(path);
    QList<Entry> entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QByteArray section;
    // A CRLF file reads the same, since trimmed drops the '\r'.
    for (QByteArray line : file.readAll().split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            // "[]" gives an empty section; a line with no ']' leaves the section as it was.
            if (const qsizetype close = line.indexOf(']'); close > 0)
                section = line.mid(1, close - 1).left(kNameBytes).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        // The key is trimmed again after the cut, because cutting can leave spaces at its end.
        entries.append({section, line.left(equals).trimmed().left(kNameBytes).trimmed(),
                        cleanValue(line.mid(equals + 1)).left(kValueBytes)});
    }
    return entries;
}

QVariantMap toMap(const Entry &e)
{
    return {{QStringLiteral("section"), QString::fromUtf8(e.section)},
            {QStringLiteral("key"), QString::fromUtf8(e.key)},
            {QStringLiteral("value"), QString::fromUtf8(e.value)}};
}

// The server's own format: a header per run of one section, and quotes around a value that reading
// would otherwise change (white space at either end, or quotes of its own).
QByteArray format(const QList<Entry> &entries)
{
    QByteArray text;
    // Points into entries, which is not changed during the loop, so the pointer stays valid.
    const QByteArray *section = nullptr;
    for (const Entry &e : entries) {
        if (!section || *section != e.section) {
            // A section whose entries are not next to each other gets one header per run, and
            // every header but the first has a blank line before it.
            text += (section ? "\n[" : "[") + e.section + "]\n";
            section = &e.section;
        }
        const bool spaced = !e.value.isEmpty() && (std::isspace(uchar(e.value.front())) || std::isspace(uchar(e.value.back())));
        // Reading would take off a pair of quotes, so they are kept by wrapping the value in more:
        // '"x"' is written as '""x""', and reading that back gives '"x"' again.
        const bool quoted = e.value.startsWith('"') && e.value.indexOf('"', 1) > 0;
        text += e.key + '=' + (spaced || quoted ? '"' + e.value + '"' : e.value) + '\n';
    }
    return text;
}

} // namespace

QVariantList configFileEntries(const QString &path)
{
    QVariantList list;
    for (const Entry &e : readEntries(path))
        list.append(toMap(e));
    return list;
}

QString configFileValue(const QString &path, const QString &section, const QString &key)
{
    // Entries are compared as UTF-8 bytes. Only the first matching entry counts; later duplicates
    // are never returned.
    for (const Entry &e : readEntries(path))
        if (e.section == section.toUtf8() && e.key == key.toUtf8())
            return QString::fromUtf8(e.value);
    return QString();
}

QString configEntryRefusal(const QString &section, const QString &key, const QString &value)
{
    // A text is refused when it holds a line break, has white space at either end, contains a
    // forbidden character, or is longer than its byte limit.
    const auto bad = [](const QString &text, const QString &forbidden, qsizetype bytes) {
        return text.contains(u'\n') || text.contains(u'\r') || text != text.trimmed()
               || std::any_of(forbidden.begin(), forbidden.end(), [&](QChar c) { return text.contains(c); })
               || text.toUtf8().size() > bytes;
    };
    // A key starting with '[', '#' or ';' would be read back as a header or a comment, and a value
    // starting with '"' could lose its quotes.
    if (section.isEmpty() || key.isEmpty() || bad(section, QStringLiteral("]"), kNameBytes)
        || bad(key, QStringLiteral("="), kNameBytes) || key.startsWith(u'[') || key.startsWith(u'#')
        || key.startsWith(u';') || bad(value, QStringLiteral(";#"), kValueBytes) || value.startsWith(u'"'))
        return QStringLiteral("The file cannot hold %1.%2 = %3").arg(section, key, value);
    return QString();
}

QString writeConfigFile(const QString &path, const QVariantList &changes)
{
    // The changes are applied in order, so a later change to the same section and key wins. The
    // first refused change returns before anything is saved.
    QList<Entry> entries = readEntries(path);
    for (const QVariant &change : changes) {
        const QVariantMap c = change.toMap();
        const QString section = c.value(QStringLiteral("section")).toString();
        const QString key = c.value(QStringLiteral("key")).toString();
        const QString value = c.value(QStringLiteral("value")).toString();
        if (const QString refusal = configEntryRefusal(section, key, value); !refusal.isEmpty())
            return refusal;
        const Entry e{section.toUtf8(), key.toUtf8(), value.toUtf8()};
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&e](const Entry &old) { return old.section == e.section && old.key == e.key; });
        if (it != entries.end())
            it->value = e.value;
        else
            entries.append(e);
    }
    // QSaveFile writes the new text beside the file and replaces it only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(path);
    const QByteArray text = format(entries);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return file.errorString();
    return QString();
}
