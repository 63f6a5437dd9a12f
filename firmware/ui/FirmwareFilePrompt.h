#pragma once

#include <QString>

#include <functional>

class QWidget;

// The file-open dialog of the firmware dialogs; tests script the answer.
// filter is in the dialog framework's form ("Title(*.x)|*.x|...|").
using FirmwareFilePrompt =
    std::function<bool(QWidget *parent, const QString &filter, QString &path)>;
void SetFirmwareFilePrompt(FirmwareFilePrompt prompt);
bool AskFirmwareFile(QWidget *parent, const QString &filter, QString &path);
