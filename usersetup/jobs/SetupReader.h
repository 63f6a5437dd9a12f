#pragma once

#include "usersetup/jobs/SetupSession.h"

#include <QObject>

// The window that receives a session's messages when no dialog does (prtool-cli,
// tests): WM_USER+1 moves the port's bytes to the session, WM_USER+3 applies a
// value to values.
class SetupReplySink : public QObject {
public:
    SetupReplySink(SetupValues &values, int model) : m_values(values), m_nModel(model) {}
    void Attach(SetupSession *session) { m_pSession = session; }
    int ValuesApplied() const { return m_nApplied; }

protected:
    bool event(QEvent *event) override;

private:
    SetupValues &m_values;
    int m_nModel;
    SetupSession *m_pSession = nullptr;
    int m_nApplied = 0;
};

// Reads all values and waits for them, running the event loop: until every
// requested number has answered or nothing new came for 500 ms (3 s in all),
// or a stop is requested; on the parallel port the timer steps of the dialog
// run in between. The values reach the session's notify object, which may be
// a dialog. Returns kSetupOk when every requested number answered,
// kSetupIncomplete when only some did (the session's MissingReplies names the
// others; an answer that cannot be read is none), kMsgReadFail when none did,
// kSetupStopped when a stop request ended the wait (within a moment, on
// every port), or the message number of another failure. A USB printer that
// goes away ends the wait at once (the session's PortDisconnected).
int GetAllValues(SetupSession &session);
inline int GetAllValues(SetupSession &session, SetupReplySink &)
{
    return GetAllValues(session);
}

// Runs the event loop for about ms milliseconds of the program's clock.
void PumpEvents(int ms);
