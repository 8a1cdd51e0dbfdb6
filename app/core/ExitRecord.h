#pragma once
// How the last run of the program ended: "NormalExit" in section "Soft" of File/softPara.ini.
// A run writes 0 at its start and 1 when it ends normally; a run that was killed, crashed or
// was closed by the session while a job was under way leaves 0.

// Takes the last run's record and marks this run as under way (0). True when the last run ended
// normally, or when there was none (no record yet). A failed write is logged on "Error".
bool beginExitRecord();
// Records how this run ends: 1 for a normal end, 0 for an end that left a job under way. False
// (logged on "Error") when the file could not be written.
bool recordExit(bool normal);
