#pragma once
// The main view's undo and redo without its window: the catch marks and the selection cleared,
// the command store's undo or redo (which rolls back the temporary commands first and is refused
// while a job runs), the drawing's bounds recomputed and the selection rebuilt from the graphs'
// flags. The caller redraws.
class CCmdDeque;
class CGraphManager;

// True when the store undid (or, with `redo`, redid) a command. While a job runs nothing changes.
bool undoViewCommand(CGraphManager& manager, CCmdDeque& store, bool redo);
