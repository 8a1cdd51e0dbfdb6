#pragma once
// How the last run of the program ended: "NormalExit" in section "Soft" of File/softPara.ini,
// and whether it left the machine's position unknown: "HomingRequired" in the same section. A
// run writes NormalExit 0 at its start. Its close decides how it ends (noteExit) and the
// shut-down writes that once the motion module has written the kept positions
// (finishExitRecord): a run that was killed, crashed or was closed by the session while a job
// was under way leaves 0; a run that ends unhomed after its position was lost, or whose kept
// positions could not be written, records homing as required, until a run is homed.

// Takes the last run's record and marks this run as under way (NormalExit 0; HomingRequired
// stays). True when the last run ended normally, or when there was none (no record yet).
// `positionsKnown`, when given, gets whether the machine's position is known: a normal end that
// did not record homing as required. A failed write is logged on "Error".
bool beginExitRecord(bool* positionsKnown = nullptr);
// Records how this run ends: 1 for a normal end, 0 for an end that left a job under way. False
// (logged on "Error") when the file could not be written.
bool recordExit(bool normal);
// Records this run's end with the machine's position: HomingRequired first, then NormalExit, 1
// only once HomingRequired was written, so that no end counts as normal with a requirement lost.
bool recordExit(bool normal, bool positionsKnown);

// The close's decision (the document's close: true when nothing was under way), kept for
// finishExitRecord.
void noteExit(bool normal);
// The machine's position is not known at the close (the machining controller requires homing).
void notePositionsUnknown();
// Writes the end the close noted, with homing required unless the position is known and
// `positionsWritten` (the motion module wrote the kept positions). Without a noted close nothing
// is written: the run stays recorded as not ended normally. False when a write failed.
bool finishExitRecord(bool positionsWritten);
