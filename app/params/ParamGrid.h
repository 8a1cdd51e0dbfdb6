#pragma once
// A property grid without windows: the items that show runs of parameter-table rows, their
// values in display units, the write-back into the parameter block with its range checks, and
// the port choices. A dialog holds one grid with one or more lists; the wxPropertyGrid adapter
// (app/params/gui) shows one list and drains its changed items after every handler.
//
// Items are registered by row key; the first registration of a key wins (a later item with the
// same key keeps its key but the maps keep pointing at the first row and item).
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shared/ParaDef.h"

struct SysParaBlock;

// Tolerant integer reading: digits are collected, a '-' counts only before anything else was
// collected, every other character is skipped ("DO_12" -> 12, "12-3" -> 123, "-" -> 0). No
// digits give 0; a value beyond the int range saturates.
int textToInt(std::wstring_view text);

// A row caption ("group name.item name") split at every '.', runs of dots counting as one;
// empty pieces are dropped.
std::vector<std::wstring> splitCaption(const std::wstring& caption);
// The item name a list shows for a caption: its second piece, or the whole caption when it has
// no group part.
std::wstring captionItemName(const std::wstring& caption);

// How an item holds its value (the grid kit's value kinds).
enum class ParamValueKind {
  integer,  // int rows
  real,     // double and pulse-equivalent rows, in display units
  text,     // text rows
  flag,     // bool rows (check box)
  choice,   // enumerations and ports: a text that is one of the options
};

struct ParamItem {
  int id = -1;
  int list = 0;
  int group = -1;  // index into the list's groups
  std::wstring key;
  const ParaDef* row = nullptr;  // the row that built the item
  std::wstring name;             // caption after the group name (unit suffix included)
  std::wstring description;
  ParamValueKind kind = ParamValueKind::integer;
  double number = 0.0;    // integer and real items
  double original = 0.0;  // the value an out-of-range entry brings back
  std::wstring text;      // text and choice items
  bool flag = false;
  std::vector<std::wstring> options;
  bool shown = true;
  bool enabled = true;
  // Edited on the numeric keypad as well: int, double and pulse-equivalent rows built while the
  // parameter keypad was switched on.
  bool keypad = false;

  bool isPort() const;
  // Index of the option equal to the text; -1 when none is.
  int selectedOption() const;
};

struct ParamGroup {
  std::wstring name;
  std::vector<int> items;
};

struct ParamList {
  std::vector<ParamGroup> groups;
  std::vector<int> items;  // every item of the list in creation order
};

class ParamGrid {
 public:
  using ErrorLog = std::function<void(const std::wstring&)>;

  ParamGrid(SysParaBlock& block, ErrorLog errorLog);

  SysParaBlock& block() const { return *block_; }

  // A new empty list; its index.
  int addList();
  int listCount() const { return static_cast<int>(lists_.size()); }
  // Forgets every item and registration and empties every list (the lists stay). Item ids
  // start again at 0: a property list shown over the grid is rebuilt afterwards.
  void reset();
  const ParamList& list(int index) const { return lists_.at(index); }
  // A group is shown while one of its items is; a group of hidden items shows no heading.
  bool groupShown(int list, int group) const;

  // Groups and items for rows first..last (inclusive) of a table, registered by key. Without
  // append the list is emptied first (its items stay registered but leave the list).
  void buildItems(int list, const ParaDef* table, int first, int last, bool append);
  // Builds the rows from the key `firstKey` to the key `lastKey` of a table; false (logged, no
  // rows) when a key is not in the map or the range is empty.
  bool buildRange(int list, const ParaDef* table, const std::map<std::wstring, int, std::less<>>& keys,
                  std::wstring_view firstKey, std::wstring_view lastKey, bool append);

  // Shows the current target value of every registered row in its item (limited to the row's
  // limits for display only).
  void refreshValues();
  // The same for one item (by its registered row).
  void refreshItem(int id);

  // The numeric keypad of a keypad item: it gets the item's row with its limits in display units
  // and the text to open with (the target's value as shown, "%d" or "%0.2f"), and gives back the
  // confirmed text, false on Cancel.
  using KeypadRun = std::function<bool(const ParaDef& row, const std::wstring& text, std::wstring& value)>;
  // Runs the keypad on an enabled keypad item and puts the confirmed value into the item as the
  // user's entry (the caller hands it to the dialog's change handler); false when the item has no
  // keypad, the keypad was cancelled or its text is no number of the row's type.
  bool editWithKeypad(int id, const KeypadRun& keypad);

  // Writes the item's value into the row's target; true when the parameter changed. An entry
  // outside the row's limits brings the item's previous value back and changes nothing.
  bool applyPropValue(int id, const ParaDef& row);

  // Registered row and item of a key; null / -1 when the grid has none.
  const ParaDef* rowOf(std::wstring_view key) const;
  int itemOf(std::wstring_view key) const;
  // The registered row of an item's key.
  const ParaDef* rowOfItem(int id) const;
  // The same lookups, logging a missing key on the error log.
  int requireItem(std::wstring_view key) const;
  const ParaDef* requireRow(std::wstring_view key) const;

  int itemCount() const { return static_cast<int>(items_.size()); }
  const ParamItem& item(int id) const { return items_.at(id); }
  // Registered keys in key order.
  std::vector<std::wstring> keys() const;

  // Values as the user enters them (the adapter calls these before the changed handler).
  void setNumber(int id, double value);
  void setText(int id, std::wstring text);
  void setFlag(int id, bool value);
  void selectOption(int id, int index);

  // Shows or hides an item; enables or disables an item or every item.
  void show(int id, bool shown);
  bool showKey(std::wstring_view key, bool shown);  // false when the key has no item (logged)
  void setEnabled(int id, bool enabled);
  void setAllEnabled(bool enabled);

  // Rebuilds a port item's choices from the ports that are free now: the none entry and every
  // port that no setting uses (this item's own port included), up to the card's port count and
  // the row's maximum.
  void rebuildPortOptions(int id);
  static std::wstring portPrefix(ParaType type);
  // The text a port item shows for port n ("DO_3"; the none text for 0).
  static std::wstring portText(ParaType type, int port);

  // Items whose value, options, visibility or state changed since the last call, for one list.
  std::vector<int> takeChanged(int list);

  void logError(const std::wstring& line) const;

 private:
  ParamItem& mut(int id) { return items_.at(id); }
  void touch(int id);
  void clearList(int list);
  void showRow(ParamItem& item, const ParaDef& row);

  SysParaBlock* block_;
  ErrorLog errorLog_;
  std::vector<ParamItem> items_;
  std::vector<ParamList> lists_;
  std::map<std::wstring, const ParaDef*, std::less<>> rowsByKey_;
  std::map<std::wstring, int, std::less<>> itemsByKey_;
  std::vector<std::vector<int>> changed_;  // per list
  std::vector<char> changedFlag_;          // per item
};
