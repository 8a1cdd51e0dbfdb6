#pragma once
// The handwheel's HID layer on hidapi (hidraw). Linux has one hidraw node per interface; a node's
// report lengths come from its report descriptor in sysfs, and reports of devices that number
// none get a 0 in front, so every report starts with its id.
#include <memory>

#include "handwheel/HidTransport.h"

namespace knurlpad {

std::unique_ptr<IHidTransport> makeHidapiTransport();

}  // namespace knurlpad
