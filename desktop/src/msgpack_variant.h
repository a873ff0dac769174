// MessagePack for the server's HTTP interface, as plain Qt values: maps with string keys, arrays,
// strings, integers, booleans and nil (what the interface sends and answers), plus floats on reading.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariant>

// Maps become QVariantMap, arrays QVariantList, strings QString, integers qint64 (or quint64 past its
// range), nil an invalid QVariant. Nothing (and *ok false) for bytes that are not exactly one value
// of that kind.
QVariant msgpackDecode(const QByteArray &bytes, bool *ok = nullptr);

// The inverse for the same kinds; a type outside them is written as nil. A map's keys named in keyOrder
// come first, in that order, then the others sorted: the server reads a configuration entry's
// section, key and value by position, whatever the keys say.
QByteArray msgpackEncode(const QVariant &value, const QStringList &keyOrder = {});
