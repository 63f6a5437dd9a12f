#pragma once

#include "ports/PortKind.h"

#include <QByteArray>
#include <QString>

#include <functional>

class PrinterLink;

// Whether a job's bytes reached the printer, decided the same way for every
// job by the kind of its port:
// - TCP: the printer acknowledged every byte (the socket holds none unsent);
// - serial lines, USB printers and USB virtual serial ports: the printer
//   answered the printer check sent after the job's last byte (it handles
//   bytes in order, so an answer means it took everything before it);
// - parallel ports and print to file cannot answer: the bytes were sent.
enum class DeliveryResult {
    Confirmed,   // the printer has every byte
    Sent,        // the port cannot answer: every byte went out, nothing more is known
    NoAnswer,    // the printer did not answer the check in time
    Undelivered, // the network printer never took some of the bytes
    WriteFailed, // the check itself could not be written
    Stopped,     // a stop request ended the wait
};

struct Delivery {
    DeliveryResult result = DeliveryResult::NoAnswer;
    // Bytes the network printer never took (Undelivered); -1 when the system
    // could not tell.
    int undelivered = 0;

    bool Done() const
    {
        return result == DeliveryResult::Confirmed || result == DeliveryResult::Sent;
    }
};

// The printer check, GS I 1: the printer answers with its model id.
QByteArray PrinterCheckCommand();

// How long a printer gets to answer the check after a job's last byte: it
// may still be printing or writing its NV memory. Nominal milliseconds,
// through the program's clock.
constexpr int kDeliveryAnswerMs = 10000;

// Whether a port of this kind carries the printer's answers.
bool PortKindAnswers(PortKind kind);

// Ends a job on link: where the printer can answer, stale input is dropped,
// the printer check goes out and any byte back within kDeliveryAnswerMs
// confirms the job (its value is not judged); then the link is closed, and on
// the network the bytes the printer never acknowledged are counted. stop, and
// the process-wide stop request, are asked between the waits. The link is closed on every path.
Delivery FinishDelivery(PrinterLink &link, const std::function<bool()> &stop = {});

// Only the answer part, on a link that stays open (a job that goes on
// writing after the check, or closes in its own way).
Delivery AwaitPrinterAnswer(PrinterLink &link, const std::function<bool()> &stop = {});

// What a job that did not reach its printer says, in one sentence:
// sentBytes is how much the job wrote in all ("... 54,787 of 120,004 bytes
// did not reach the printer"). Empty for a delivery that is done.
QString DeliveryFailureText(const Delivery &delivery, qint64 sentBytes);
