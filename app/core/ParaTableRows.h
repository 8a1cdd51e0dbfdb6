#pragma once
// Building blocks of the parameter tables (used only by the table sources). The typed adders
// take the target field by reference, so a row can only point at a field of its type's width.
#include <string>
#include <utility>
#include <vector>

#include "shared/ParaDef.h"
#include "shared/SysParaBlock.h"

namespace paratables {

// An option array and the number of its texts a row offers (which may be fewer).
struct Options {
  const wchar_t* const* texts = nullptr;
  int count = 0;
};

template <size_t N>
Options opts(const wchar_t* const (&texts)[N], int count = static_cast<int>(N)) {
  return {texts, count};
}

class RowList {
 public:
  void section(std::wstring name) { section_ = std::move(name); }

  void boolRow(std::wstring key, std::wstring label, bool& field, std::wstring def) {
    add(std::move(key), std::move(label), &field, kParaBool, std::move(def), 0, 1, kUnitOwn);
  }
  void intRow(std::wstring key, std::wstring label, int& field, std::wstring def, double min,
              double max, ParaUnitKind kind = kUnitOwn, std::wstring unit = {}) {
    add(std::move(key), std::move(label), &field, kParaInt, std::move(def), min, max, kind,
        std::move(unit));
  }
  void realRow(std::wstring key, std::wstring label, double& field, std::wstring def, double min,
               double max, ParaUnitKind kind = kUnitOwn, std::wstring unit = {},
               std::wstring description = {}) {
    add(std::move(key), std::move(label), &field, kParaDouble, std::move(def), min, max, kind,
        std::move(unit), {}, std::move(description));
  }
  void pulseRow(std::wstring key, std::wstring label, double& field, std::wstring def, double min,
                double max, ParaUnitKind kind, std::wstring unit = {}) {
    add(std::move(key), std::move(label), &field, kParaPulse, std::move(def), min, max, kind,
        std::move(unit));
  }
  void textRow(std::wstring key, std::wstring label, std::wstring& field, std::wstring def = {}) {
    add(std::move(key), std::move(label), &field, kParaText, std::move(def), 0, 0, kUnitOwn);
  }
  void enumRow(std::wstring key, std::wstring label, int& field, std::wstring def, double min,
               double max, Options options) {
    add(std::move(key), std::move(label), &field, kParaEnum, std::move(def), min, max, kUnitOwn, {},
        options);
  }
  // A port row (DO, DI, DA, AD, PWM, axis or COM): the field is a port number.
  void portRow(ParaType type, std::wstring key, std::wstring label, int& port, std::wstring def,
               double min, double max) {
    add(std::move(key), std::move(label), &port, type, std::move(def), min, max, kUnitOwn);
  }
  // A row without target (graph property table).
  void plainRow(std::wstring key, std::wstring label, ParaType type, std::wstring def, double min,
                double max, ParaUnitKind kind = kUnitOwn, std::wstring unit = {},
                Options options = {}) {
    add(std::move(key), std::move(label), nullptr, type, std::move(def), min, max, kind,
        std::move(unit), options);
  }

  int size() const { return static_cast<int>(rows_.size()); }
  std::vector<ParaDef> take() { return std::move(rows_); }

 private:
  void add(std::wstring key, std::wstring label, void* target, ParaType type, std::wstring def,
           double min, double max, ParaUnitKind kind, std::wstring unit = {}, Options options = {},
           std::wstring description = {}) {
    ParaDef row;
    row.section = section_;
    row.key = std::move(key);
    row.labelKey = std::move(label);
    row.target = target;
    row.type = type;
    row.defaultText = std::move(def);
    row.unitText = std::move(unit);
    row.minValue = min;
    row.maxValue = max;
    row.options = options.count > 0 ? options.texts : nullptr;
    row.optionCount = options.count;
    row.description = std::move(description);
    row.unitKind = kind;
    rows_.push_back(std::move(row));
  }

  std::wstring section_;
  std::vector<ParaDef> rows_;
};

// Row builders of the individual tables, all targeting `block`.
std::vector<ParaDef> buildWorkParaRows(SysParaBlock& block);
std::vector<ParaDef> buildLayerParaRows(SysParaBlock& block);  // targets layer 0
std::vector<ParaDef> buildHardParaRows(SysParaBlock& block);
std::vector<ParaDef> buildSoftParaRows(SysParaBlock& block);
std::vector<ParaDef> buildGraphParaRows(SysParaBlock& block);
std::vector<ParaDef> buildGraphZoomParaRows(SysParaBlock& block);
std::vector<ParaDef> buildGraphPropRows();

}  // namespace paratables
