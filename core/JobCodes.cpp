/*
 * Answers true for every user setup job, and for the firmware job only on one model.
 */
#include "core/JobCodes.h"

#include "core/PrinterModels.h"

bool JobReadsReplies(int job, int model)
{
    return job == kJobUserSetup || (job == kJobFirmware && model == kModelTamro10);
}
