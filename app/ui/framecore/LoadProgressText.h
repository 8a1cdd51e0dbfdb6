#pragma once
// What the loading dialog and the open dialog's preview say of a load: its stage and how far it
// is, as one line of text ("Reading: 12.3 of 50.1 MB", "Joining: 605 801 primitives"), and the
// gauge's share.
#include <string>

#include "app/core/LoadProgress.h"

// The stage's name and its figure, translated; empty while the load is idle.
std::wstring loadProgressText(const LoadProgress::Figures& figures);
// How much of the stage is done, 0 to 1000; -1 when that is not known (the gauge pulses).
int loadProgressPermille(const LoadProgress::Figures& figures);
// A count with its thousands set apart by a blank: "605 801".
std::wstring groupedCount(std::uint64_t n);
