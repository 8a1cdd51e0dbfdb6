#pragma once
// What every parameter dialog shares without its window: the outside modules it uses, the user
// services (message boxes and the XML file chooser, injectable), the grid, the modified flag,
// and the roads by which a dialog saves a table through the parameter engine and exports and
// imports it. Each dialog's own model derives from ParamDialogModel.
#include <memory>
#include <string>
#include <vector>

#include "app/core/ParaTables.h"
#include "app/params/ParamGrid.h"

class ILanguagePack;
class IParamEngine;
class ISystemLog;
struct SysParaBlock;

// What a dialog asks of the user.
class ParamDialogServices {
 public:
  virtual ~ParamDialogServices() = default;
  // A message with an OK button.
  virtual void inform(const std::wstring& text) = 0;
  // A refusal that asks nothing and must not take the machine's buttons away: the program's
  // services send it to the operator log (showNotice in app/core/Prompt.h).
  virtual void notice(const std::wstring& text) { inform(text); }
  // A question with two buttons; true for the first (okLabel).
  virtual bool confirm(const std::wstring& text, const std::wstring& okLabel,
                       const std::wstring& cancelLabel) = 0;
  // The XML file chooser: the chosen path, empty when cancelled.
  virtual std::wstring chooseXmlFile(const std::wstring& title, bool open) = 0;
};

// Services without windows: messages through showPrompt (app/core/Prompt.h), no file chosen.
ParamDialogServices& promptDialogServices();

// The outside modules of the dialogs, found by name through the module host.
struct ParamModules {
  ILanguagePack* languagePack = nullptr;
  IParamEngine* paramEngine = nullptr;
  ISystemLog* systemLog = nullptr;

  static ParamModules find();
};

// One way of saving a kind: collect the tables, then write the main file and, when a backup
// path is given, the backup (after a failed main write only when `backupAfterFailedMain`).
// Files are written atomically by the engine. A failure is logged with the given line and told
// to the operator; the road stops at a failed collect.
struct ParamSaveRoad {
  int kind = 1;
  std::vector<ParaTableRef> tables;
  std::wstring mainPath;
  std::wstring backupPath;
  bool backupAfterFailedMain = true;
  std::wstring collectFailedLog = L"save parameters to param Engine failed";
  std::wstring mainFailedLog = L"write parameter file failed";
  std::wstring backupFailedLog = L"write backup parameter file failed";
  // The text key of the message that tells the operator of a failure.
  std::wstring failedMessageKey = L"UI_Para_Msg_ParaSaveFailed";
};
// True when every step succeeded.
bool saveParamRoad(const ParamSaveRoad& road, const ParamModules& modules, ParamDialogServices& services);

class ParamDialogModel {
 public:
  // How a dialog's command ends: it stays open, or it closes with OK or Cancel.
  enum class Close { stay, ok, cancel };

  // Works on the live parameter block (the tables' targets point into it).
  explicit ParamDialogModel(ParamDialogServices* services = nullptr);
  virtual ~ParamDialogModel() = default;
  ParamDialogModel(const ParamDialogModel&) = delete;
  ParamDialogModel& operator=(const ParamDialogModel&) = delete;

  ParamGrid& grid() { return grid_; }
  const ParamGrid& grid() const { return grid_; }
  SysParaBlock& block() const { return grid_.block(); }
  const ParamModules& modules() const { return modules_; }
  ParamDialogServices& services() const { return *services_; }

  // Fills the grid and takes the copies Cancel restores; once, before anything else.
  virtual void open() = 0;
  // The grid reports an edited item (its value already in the item).
  virtual void onPropertyChanged(int item) = 0;
  virtual Close ok() = 0;
  virtual Close cancel() = 0;

  bool modified = false;

  // A line on the system log's "Error" channel.
  void logError(const std::wstring& line) const;

  // The rows the keys of a dialog's handlers name; a test checks that they exist.
  virtual std::vector<std::wstring> handlerKeys() const { return {}; }

 protected:
  using SaveRoad = ParamSaveRoad;
  // saveParamRoad with the dialog's modules and services.
  bool save(const SaveRoad& road);

  // The export and import file paths (empty when the user cancelled).
  std::wstring chooseExportPath();
  std::wstring chooseImportPath();
  // Writes the rows' current values to an XML file; a failure is told to the operator.
  bool exportRows(const ParaDef* rows, int count, const std::wstring& path);
  // Reads the rows' values from an XML file into the block (values outside a row's limits get
  // the row's default); a failure is told to the operator.
  bool importRows(const ParaDef* rows, int count, const std::wstring& path);

  // The item of a key, or -1 logged.
  int item(std::wstring_view key) const { return grid_.requireItem(key); }

 private:
  ParamModules modules_;
  ParamDialogServices* services_;
  ParamGrid grid_;
};
