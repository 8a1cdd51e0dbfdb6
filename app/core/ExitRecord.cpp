#include "app/core/ExitRecord.h"

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "platform/IniFile.h"

bool beginExitRecord() {
  const bool normal = platform::getProfileString(fileForRead("softPara.ini"), "Soft", "NormalExit", "1") != "0";
  recordExit(false);
  return normal;
}

bool recordExit(bool normal) {
  if (platform::writeProfileString(fileForWrite("softPara.ini"), "Soft", "NormalExit", normal ? "1" : "0")) return true;
  appLog("Error", L"softPara.ini: NormalExit could not be written");
  return false;
}
