// The server's configuration file read and written by the server's own rules, for when the server does
// not run (or another one answers on its port) and the application edits the file itself: what the
// application shows must be what the server will read, and what it saves must read back the same.
#pragma once

#include <QString>
#include <QVariantList>

// Every entry as {section, key, value}, in file order, exactly as the server reads them: lines trimmed;
// blank lines and lines starting with ';' or '#' skipped; "[name]" (text after "]" ignored, a header
// without "]" ignored) sets the section; "key=value" with both trimmed, the value cut at the first ';'
// or '#' and one pair of surrounding double quotes taken off; section and key cut to 63 bytes and the
// value to 255. Empty when the file cannot be read.
QVariantList configFileEntries(const QString &path);

// The value of the first entry of SECTION and KEY, as the server looks it up; empty when there is none.
QString configFileValue(const QString &path, const QString &section, const QString &key);

// Why the file cannot hold this entry ("" when it can): the refusals of the server's HTTP interface for
// a text the file would read back as something else.
QString configEntryRefusal(const QString &section, const QString &key, const QString &value);

// Sets each {section, key, value} of changes (the first matching entry, else a new one at the end) and
// saves the whole file in the server's format, atomically. "" on success, else why not; nothing is
// written when any entry is refused.
QString writeConfigFile(const QString &path, const QVariantList &changes);
