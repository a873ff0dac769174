// Reading one value from a configuration file in the server's format, without the server.
#pragma once

#include <QString>

// The value of KEY in the first [SECTION] that has it, trimmed; empty when the file, the section or the
// key is missing. Lines starting with ';' or '#' are comments, as the server reads them.
QString configFileValue(const QString &path, const QString &section, const QString &key);
