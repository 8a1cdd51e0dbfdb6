/*
 * Keeps two flags in an ini file that tell the next start how this run ended. beginExitRecord must
 * come first: it reads the old flags, then overwrites NormalExit with 0. The note functions
 * collect the close's decision in memory, and finishExitRecord writes it out.
 */
#include "app/core/ExitRecord.h"

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "platform/IniFile.h"

namespace {

// The close's decision, for the shut-down (UI thread only).
struct NotedExit {
  bool closed = false;
  bool normal = false;
  bool positionsKnown = true;
};
NotedExit noted;

}  // namespace

bool beginExitRecord(bool* positionsKnown) {
  const auto file = fileForRead("softPara.ini");
  // A missing key counts as a normal end, and a missing HomingRequired as no homing needed, so a
  // first start reports nothing wrong.
  const bool normal = platform::getProfileString(file, "Soft", "NormalExit", "1") != "0";
  const bool homingRequired = platform::getProfileString(file, "Soft", "HomingRequired", "0") == "1";
  if (positionsKnown) *positionsKnown = normal && !homingRequired;
  noted = NotedExit{};
  recordExit(false);
  return normal;
}

bool recordExit(bool normal) {
  if (platform::writeProfileString(fileForWrite("softPara.ini"), "Soft", "NormalExit", normal ? "1" : "0")) return true;
  appLog("Error", L"softPara.ini: NormalExit could not be written");
  return false;
}

bool recordExit(bool normal, bool positionsKnown) {
  if (!platform::writeProfileString(fileForWrite("softPara.ini"), "Soft", "HomingRequired", positionsKnown ? "0" : "1")) {
    appLog("Error", L"softPara.ini: HomingRequired could not be written; the exit stays recorded as not normal");
    return false;
  }
  return recordExit(normal);
}

void noteExit(bool normal) {
  noted.closed = true;
  noted.normal = normal;
}

void notePositionsUnknown() { noted.positionsKnown = false; }

bool finishExitRecord(bool positionsWritten) {
  if (!noted.closed) return true;
  if (!positionsWritten) appLog("Warning", L"The axis positions were not kept: the next start asks for homing");
  // Either doubt is enough: an unknown position or unwritten positions both record homing as
  // required.
  return recordExit(noted.normal, noted.positionsKnown && positionsWritten);
}
