/*
 * Decides whether a message goes to the installed route, to the dialog handler or to stderr, and
 * which answer the caller gets. showPrompt tries them in that order, while showNotice uses the
 * route even when it is not holding. Handler and route share one mutex and are copied out under
 * it, then called unlocked, so a callback may itself prompt or install another.
 */
#include "app/core/Prompt.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "app/core/AppServices.h"
#include "platform/Text.h"

namespace {
std::atomic<bool> workerPromptsClosedFlag{false};
std::atomic<bool> allPromptsClosedFlag{false};
std::mutex handlerMutex;
// Built on first use, so a handler can be set even during static initialisation. The caller must
// hold handlerMutex.
PromptHandler& handlerRef() {
  static PromptHandler handler;
  return handler;
}
struct NoticeRoute {
  std::function<bool()> held;
  std::function<void(const std::wstring&, PromptButtons)> post;
};
NoticeRoute& routeRef() {
  static NoticeRoute route;
  return route;
}
NoticeRoute currentRoute() {
  std::lock_guard<std::mutex> lock(handlerMutex);
  return routeRef();
}
}  // namespace

void setNoticeRoute(std::function<bool()> held, std::function<void(const std::wstring&, PromptButtons)> post) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  routeRef() = NoticeRoute{std::move(held), std::move(post)};
}

PromptAnswer noticeAnswer(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::Ok: return PromptAnswer::Ok;
    case PromptButtons::YesNo: return PromptAnswer::No;
    default: return PromptAnswer::Cancel;
  }
}

bool modalsHeld() {
  const NoticeRoute route = currentRoute();
  return route.held && route.post && route.held();
}

void setPromptHandler(PromptHandler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  handlerRef() = std::move(handler);
}

bool promptsAreInteractive() {
  if (allPromptsClosedFlag) return false;
  const char* v = std::getenv("K7M_NONINTERACTIVE");
  // Unset, empty and "0" leave dialogs on; any other value, "false" included, turns them off.
  return !(v && *v && std::string(v) != "0");
}

PromptAnswer defaultAnswer(PromptButtons buttons) {
  return (buttons == PromptButtons::Ok || buttons == PromptButtons::OkCancel) ? PromptAnswer::Ok : PromptAnswer::Yes;
}

bool modalRefused() {
  if (!modalsHeld()) return false;
  showPrompt(tr(L"Msg_JobUnderWay_StopFirst"));
  return true;
}

PromptAnswer showPrompt(const std::wstring& text, PromptButtons buttons) {
  // `held` and `post` come from one copy, so they belong together even if the route is replaced
  // meanwhile.
  if (const NoticeRoute route = currentRoute(); route.held && route.post && route.held()) {
    route.post(text, buttons);
    return noticeAnswer(buttons);
  }
  PromptHandler handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex);
    handler = handlerRef();
  }
  // Called after the lock is gone: the handler may wait for another thread that needs the mutex
  // itself.
  if (handler && promptsAreInteractive()) return handler(text, buttons);
  std::cerr << "message: " << platform::toUtf8(text) << std::endl;
  return defaultAnswer(buttons);
}

void showNotice(const std::wstring& text) {
  if (const NoticeRoute route = currentRoute(); route.post) {
    route.post(text, PromptButtons::Ok);
    return;
  }
  showPrompt(text);
}

void closeWorkerPrompts() { workerPromptsClosedFlag = true; }

bool workerPromptsClosed() { return workerPromptsClosedFlag; }

void closeAllPrompts() {
  allPromptsClosedFlag = true;
  workerPromptsClosedFlag = true;
}

bool allPromptsClosed() { return allPromptsClosedFlag; }
