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
