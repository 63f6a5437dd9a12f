#pragma once

#include "cli/CliConsole.h"

#include <QJsonDocument>
#include <QJsonObject>

// --json: the command's one document on standard output, indented, ending
// in a newline; messages stay on standard error.
inline void WriteJson(const CliConsole &console, const QJsonObject &document)
{
    if (console.out)
        console.out(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
}
