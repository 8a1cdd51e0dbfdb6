#pragma once
// The one gate of the commands outside a job that move the machine, switch its outputs or
// rewrite its coordinates: the hardware status dialog's commands and the vision panel's moves.
class IMotionCore;
struct SysParaBlock;

// The card is connected and stands, no job is under way (JobState Idle: not running, paused,
// dry-running, stepping or homing), the card reports no alarm and no homing or search run of the
// motion module is under way.
bool machineFreeForCommands(IMotionCore* motion, const SysParaBlock& block);

// A job owns its drawing, its coordinates and the card's configuration in every job state but
// Idle, a pause included; a simulation moves nothing and owns only the drawing it shows.
bool jobUnderWay(const SysParaBlock& block);

// The drawing is held by a job under way or by a simulation (which shows it while the worker
// computes its paths from it): every command that replaces or changes it is refused until the
// job is stopped or the simulation has ended. The refusal's text key, null while it is free.
const wchar_t* drawingHeldKey(const SysParaBlock& block);
