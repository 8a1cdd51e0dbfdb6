/*
 * Keeps the list that maps sub-graph ids to drawing paths, reading and writing it as a sequential
 * text record. The model loads the file in open, edits items_ and holds opened_ as the state to
 * compare with. Before OK or Cancel the grid's rows must be handed over with takeRows, since both
 * judge and write items_. The installed source reads the file anew at each call, independent of
 * any open dialog.
 */
#include "app/params/SubGraphPathModel.h"

#include <algorithm>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/SerialEng.h"
#include "app/params/ParamGrid.h"

namespace {

constexpr const char* kListName = "SubGraphFilePath";

std::wstring localPath(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return path;
}

}  // namespace

std::filesystem::path subGraphPathFile() { return userDataDir() / "SubGraphFilePathPara.ini"; }

bool readSubGraphPathFile(std::vector<SubGraphPathItem>& out, const std::filesystem::path& file) {
  CSerialEng reader;
  if (!reader.openRead(file)) return false;
  int ignored = 0;
  int count = 0;
  std::wstring name;
  // The reads follow the file's order and stop at the first failure: leading number, list name,
  // the count's label line, then the count. A negative count is refused as well.
  if (!reader.readInt(ignored) || !reader.readWText(name) || name != L"SubGraphFilePath" || !reader.readLine() ||
      !reader.readInt(count) || count < 0) {
    return false;
  }
  for (int n = 0; n < count; ++n) {
    SubGraphPathItem item;
    // The first read passes over the item's label line; its number is not checked.
    if (!reader.readLine() || !reader.readInt(item.id) || !reader.readWText(item.path)) return false;
    item.path = localPath(std::move(item.path));
    out.push_back(std::move(item));
  }
  reader.closeRead();
  return true;
}

bool writeSubGraphPathFile(const std::vector<SubGraphPathItem>& list, const std::filesystem::path& file) {
  CSerialEng writer;
  if (!writer.openWrite(file, false)) return false;
  writer.writeInt(0);
  writer.writeText(kListName);
  writer.writeText("#ParaItemNum");
  writer.writeInt(static_cast<int>(list.size()));
  int n = 0;
  for (const SubGraphPathItem& item : list) {
    // Labels count from 1 in list order and are unrelated to the item's id.
    writer.writeTextInt("#ParaItem: ", ++n);
    writer.writeInt(item.id);
    writer.writeWText(item.path);
  }
  return writer.closeWrite();
}

void installSubGraphPathSource() {
  setSubGraphPathSource([] {
    std::vector<SubGraphPathItem> items;
    // The result is not needed: an unreadable file gives an empty list, and a broken one gives the
    // items before the break.
    readSubGraphPathFile(items, subGraphPathFile());
    return items;
  });
}

SubGraphPathModel::SubGraphPathModel(ParamDialogServices* services, std::filesystem::path file)
    : ParamDialogModel(services), file_(std::move(file)) {}

void SubGraphPathModel::open() {
  items_.clear();
  readSubGraphPathFile(items_, file_);
  opened_ = items_;
}

void SubGraphPathModel::takeRows(const std::vector<Row>& rows) {
  items_.clear();
  items_.reserve(rows.size());
  for (const Row& row : rows) items_.push_back({textToInt(row.id), row.path});
}

int SubGraphPathModel::nextFreeId() const {
  int id = 1;
  // The items can occupy at most as many ids as there are items, so one more try always finds a
  // gap: ids 1, 2 and 4 give 3.
  for (size_t tries = 0; tries <= items_.size(); ++tries) {
    const bool used = std::any_of(items_.begin(), items_.end(), [id](const SubGraphPathItem& i) { return i.id == id; });
    if (!used) break;
    ++id;
  }
  return id;
}

int SubGraphPathModel::add(int selectedRow) {
  const int count = static_cast<int>(items_.size());
  // Selecting row 0 of three inserts at 1; without a valid selection the item goes to 0.
  const int at = selectedRow >= 0 && selectedRow < count ? selectedRow + 1 : 0;
  items_.insert(items_.begin() + at, SubGraphPathItem{nextFreeId(), {}});
  return at;
}

bool SubGraphPathModel::remove(int selectedRow) {
  if (selectedRow < 0 || selectedRow >= static_cast<int>(items_.size())) return false;
  items_.erase(items_.begin() + selectedRow);
  return true;
}

void SubGraphPathModel::setPath(int row, const std::wstring& path) {
  if (row >= 0 && row < static_cast<int>(items_.size())) items_[static_cast<size_t>(row)].path = path;
}

bool SubGraphPathModel::hasChanged() {
  // Sorting first means that moved rows alone do not count as a change when the file was in id
  // order. The sort is stable, so items with equal ids keep their row order. It also fixes the
  // order that write() stores.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const SubGraphPathItem& a, const SubGraphPathItem& b) { return a.id < b.id; });
  bool changed = items_.size() != opened_.size();
  for (size_t i = 0; !changed && i < items_.size(); ++i) {
    changed = items_[i].id != opened_[i].id || items_[i].path != opened_[i].path;
  }
  modified = changed;
  return changed;
}

bool SubGraphPathModel::write() {
  if (writeSubGraphPathFile(items_, file_)) return true;
  logError(L"sub-graph file list not written: " + file_.wstring());
  services().inform(tr(L"Msg_SubGraphFilePath_WriteFailed"));
  return false;
}

ParamDialogModel::Close SubGraphPathModel::ok() {
  if (hasChanged()) write();
  return Close::ok;
}

ParamDialogModel::Close SubGraphPathModel::cancel() {
  // The comparison comes first, so an unchanged list closes without a question.
  if (hasChanged() &&
      services().confirm(tr(L"Msg_Para_ParaChange_IsSave"), tr(L"UI_Btn_Save"), tr(L"UI_Btn_Discard"))) {
    write();
  }
  return Close::cancel;
}
