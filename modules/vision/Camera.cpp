/*
 * Owns one sample receiver and calls it with sampleMutex_ held, so replacing it waits for a
 * running delivery. onSample must not call setSampleEvent on the same camera: the mutex is not
 * recursive.
 */
#include "modules/vision/Camera.h"

namespace vision {

ICameraFactory::~ICameraFactory() { delete sampleEvent_; }

void ICameraFactory::setSampleEvent(ICameraSampleEvent* event, void* user) {
  std::lock_guard<std::mutex> guard(sampleMutex_);
  if (event != sampleEvent_) delete sampleEvent_;
  sampleEvent_ = event;
  sampleUser_ = user;
}

void ICameraFactory::deliverSample(const uint8_t* image, bool isColor, bool ok) {
  std::lock_guard<std::mutex> guard(sampleMutex_);
  if (!sampleEvent_) return;
  sampleEvent_->imageData = image;
  sampleEvent_->isColor = isColor;
  sampleEvent_->captureOk = ok;
  sampleEvent_->onSample(sampleUser_);
}

}  // namespace vision
