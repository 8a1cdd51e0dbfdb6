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

// From now on a question asked off the UI thread gets its default answer at once, also one that
// is already waiting: the window is closing and will not answer it (its workers are joined next).
void closeWorkerPrompts();
bool workerPromptsClosed();

// The program is closing on a request of the session (SIGTERM, SIGINT): from now on no dialog is
// shown; every question gets its default answer and promptsAreInteractive() is false.
void closeAllPrompts();
bool allPromptsClosed();
