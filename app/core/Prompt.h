#pragma once
// Message boxes for code that has no window of its own. The program installs a handler that
// shows a dialog on the UI thread (waiting for the answer when called from another thread);
// without one, with K7M_NONINTERACTIVE set or once the program is closing on a request of the
// session, the text goes to stderr and the default answer is returned.
#include <functional>
#include <string>

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };

using PromptHandler = std::function<PromptAnswer(const std::wstring& text, PromptButtons buttons)>;

void setPromptHandler(PromptHandler handler);
PromptAnswer showPrompt(const std::wstring& text, PromptButtons buttons = PromptButtons::Ok);
// The answer given without a dialog: Ok for Ok and OkCancel, Yes for the others.
PromptAnswer defaultAnswer(PromptButtons buttons);
bool promptsAreInteractive();

// While a job is under way nothing modal opens (a modal window takes the input of every other
// window, the machining panel's Stop and Pause included). The program installs a route: while
// `held` is true every prompt goes to `post` (the operator log, from any thread) instead of a
// box, and its answer is the one that does nothing (noticeAnswer). Empty functions remove it.
void setNoticeRoute(std::function<bool()> held,
                    std::function<void(const std::wstring& text, PromptButtons buttons)> post);
// A refusal that asks nothing and must not take the input of the machine's buttons (a command
// refused while a job or a simulation holds the drawing, or while the machine moves): with the
// route installed it goes to `post` (the operator log) whatever `held` says; without one it is
// shown as showPrompt shows a message.
void showNotice(const std::wstring& text);
// Ok for a message, Cancel for OkCancel and YesNoCancel, No for YesNo.
PromptAnswer noticeAnswer(PromptButtons buttons);
// The route holds modal windows now: a window that would be modal is refused (through a prompt,
// which goes to the log) or opened modeless.
bool modalsHeld();
// A window that would be modal while modals are held is refused: the reason
// ("Msg_JobUnderWay_StopFirst") goes to the log. True when refused.
bool modalRefused();

// From now on a question asked off the UI thread gets its default answer at once, also one that
// is already waiting: the window is closing and will not answer it (its workers are joined next).
void closeWorkerPrompts();
bool workerPromptsClosed();

// The program is closing on a request of the session (SIGTERM, SIGINT): from now on no dialog is
// shown; every question gets its default answer and promptsAreInteractive() is false.
void closeAllPrompts();
bool allPromptsClosed();
