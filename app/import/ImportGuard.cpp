#include "app/import/ImportGuard.h"

#include "app/core/AppServices.h"
#include "platform/Text.h"

namespace import {

void logSkippedEntity(const std::wstring& file, std::size_t index, const char* kind,
                      const std::string& reason) {
  appLog("Error", L"Import " + file + L": entity " + std::to_wstring(index) + L" (" +
                      platform::fromUtf8(kind) + L") skipped: " + platform::fromUtf8(reason));
}

}  // namespace import
