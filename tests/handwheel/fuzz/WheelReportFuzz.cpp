// Report descriptors and input reports from a device: any bytes are read or refused, never a
// crash; the lengths stay bounded and a kind-2 report never moves the wheel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "handwheel/ReportDescriptor.h"
#include "handwheel/WheelReports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const auto info = knurlpad::parseReportDescriptor(data, size)) {
    const size_t limit = 1 + (size_t{1} << 37);
    if (info->inputLength > limit || info->outputLength > limit || info->featureLength > limit) std::abort();
  }
  if (size >= knurlpad::kReportSize + 1) {
    knurlpad::Report report;
    for (size_t i = 0; i < report.size(); ++i) report[i] = data[i + 1];
    const knurlpad::WheelInput in = knurlpad::decodeWheelReport(report, data[0]);
    if (in.delta < -128 || in.delta > 127) std::abort();
    if (data[0] == 2 && (in.delta != 0 || in.keyWord > 0xFFFF)) std::abort();
  }
  return 0;
}
