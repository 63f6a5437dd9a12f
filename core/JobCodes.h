#pragma once

// The job the function menu runs, as g_Port's m_byJob holds it.
enum JobCode : int {
    kJobNone = 0,
    kJobLogo = 1,
    kJobUserSetup = 2,
    kJobFirmware = 3,
};

// Jobs that read the printer's replies on a serial line have the port's
// receive thread: the user setup, and the older firmware download of the
// TAMRO10 (model 2). The others take bytes with ReadBlock, if at all.
bool JobReadsReplies(int job, int model);
