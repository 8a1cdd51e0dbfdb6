#include "app/core/Prompt.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "platform/Text.h"

namespace {
std::atomic<bool> workerPromptsClosedFlag{false};
std::atomic<bool> allPromptsClosedFlag{false};
std::mutex handlerMutex;
PromptHandler& handlerRef() {
  static PromptHandler handler;
  return handler;
}
}  // namespace

void setPromptHandler(PromptHandler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  handlerRef() = std::move(handler);
}

bool promptsAreInteractive() {
  if (allPromptsClosedFlag) return false;
  const char* v = std::getenv("K7M_NONINTERACTIVE");
  return !(v && *v && std::string(v) != "0");
}

PromptAnswer defaultAnswer(PromptButtons buttons) {
  return (buttons == PromptButtons::Ok || buttons == PromptButtons::OkCancel) ? PromptAnswer::Ok : PromptAnswer::Yes;
}

PromptAnswer showPrompt(const std::wstring& text, PromptButtons buttons) {
  PromptHandler handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex);
    handler = handlerRef();
  }
  if (handler && promptsAreInteractive()) return handler(text, buttons);
  std::cerr << "message: " << platform::toUtf8(text) << std::endl;
  return defaultAnswer(buttons);
}

void closeWorkerPrompts() { workerPromptsClosedFlag = true; }

bool workerPromptsClosed() { return workerPromptsClosedFlag; }

void closeAllPrompts() {
  allPromptsClosedFlag = true;
  workerPromptsClosedFlag = true;
}

bool allPromptsClosed() { return allPromptsClosedFlag; }
