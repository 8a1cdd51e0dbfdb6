#pragma once
// Steps shared by the commands of the k7m-job tool.
#include <string>

// Loads the modules and the parameters as the program does at start-up (the drawing's layer
// section, when it has one, replaces the layers' settings without asking), then reads the
// drawing into the main graph manager. False, with the reason on stderr, when a step fails.
bool loadAsAtStartUp(const std::string& drawing);

// k7m-job run <drawing.jwd> --port N [--dir D] [--station N] (JobToolRun.cpp).
int runJobCommand(int argc, char** argv);
