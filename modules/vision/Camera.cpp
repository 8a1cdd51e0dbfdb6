#include "modules/vision/Camera.h"

namespace vision {

ICameraFactory::~ICameraFactory() { delete sampleEvent_; }

void ICameraFactory::setSampleEvent(ICameraSampleEvent* event, void* user) {
  if (event != sampleEvent_) delete sampleEvent_;
  sampleEvent_ = event;
  sampleUser_ = user;
}

}  // namespace vision
