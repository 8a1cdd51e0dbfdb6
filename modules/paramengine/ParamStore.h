#pragma once
// The parameter engine's work: one store of values per kind, their XML files, and moving values
// between a store (or a file) and the parameter block through the rows of a table.
//
// File format (UTF-8 XML):
//   <K7MParameters format="1" kind="0">          kind: 0, 1, 2 for a store; absent for an export
//     <Section name="AxisParam">
//       <Param key="A0.AxisNO" value="1"/>
//       ...
// Values are the texts of shared/ParaDef.h (C locale). A file is read whole before anything is
// used: a damaged or truncated file, an unknown format or a file of another kind is refused and
// changes nothing but the result.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/ParaDef.h"

// The values of one kind: sections in the order first met, each with its keys in that order.
class ParamStore {
 public:
  struct Entry {
    std::wstring key;
    std::wstring value;
  };
  struct Section {
    std::wstring name;
    std::vector<Entry> entries;
    std::unordered_map<std::wstring, size_t> index;  // key -> entry
  };

  // Sets or replaces a value.
  void set(const std::wstring& section, const std::wstring& key, std::wstring value);
  // Adds a value; false (nothing changed) when the section already holds the key.
  bool add(const std::wstring& section, const std::wstring& key, std::wstring value);
  const std::wstring* find(const std::wstring& section, const std::wstring& key) const;
  // The first value of the key in any section.
  const std::wstring* findInAnySection(const std::wstring& key) const;

  const std::vector<Section>& sections() const { return sections_; }
  bool empty() const { return sections_.empty(); }
  void clear();

 private:
  Section& sectionNamed(const std::wstring& name);

  std::vector<Section> sections_;
  std::unordered_map<std::wstring, size_t> sectionIndex_;
};

// The XML text of a store; `kind` -1 writes an export file (no kind).
std::string writeParamXml(const ParamStore& store, int kind);
// Reads an XML text into `out` (replaced only on success). `expectedKind` -1 accepts a store
// file of any kind and an export file; `foundKind` gets the file's kind (-1 for an export).
// False with a reason in `error` otherwise.
bool readParamXml(std::string_view data, int expectedKind, ParamStore* out, std::string* error,
                  int* foundKind = nullptr);

class ParamEngineCore {
 public:
  static constexpr int kKindCount = 3;
  // Files larger than this are refused without being read.
  static constexpr std::uintmax_t kMaxFileSize = 64u << 20;
  using ErrorSink = std::function<void(const std::wstring&)>;

  explicit ParamEngineCore(ErrorSink errors = {}) : errors_(std::move(errors)) {}

  // Reads the file into the kind's store; on failure the store is emptied and false returned.
  bool loadFile(int kind, const std::wstring& path);
  // Writes every row's stored value through its target; a row the store lacks gets its default,
  // a stored value that is malformed or outside the row's limits gets the default and a line on
  // the error sink.
  void applyToTable(int kind, const ParaDef* rows, int count);
  // Takes the rows' current values into the kind's store; false (store unchanged) for a bad
  // kind, no rows or a row without target.
  bool collectFromTable(int kind, const ParaDef* rows, int count);
  // Writes the kind's store to the file atomically; false when it could not be written.
  bool saveFile(int kind, const std::wstring& path);
  // Reads the rows' values from a file of this engine into the block. A row takes the value of
  // its key in its own section; when the file has no section of that name (a layer exported
  // from another layer), the first value of its key in any section. Rows the file lacks get
  // their default; values that fail their row's check get their default and a line on the
  // error sink. False, with nothing changed, when the file cannot be read or holds none of the
  // rows' values.
  bool importTable(const ParaDef* rows, int count, const std::wstring& path);
  // Writes the rows' current values into a file. An existing parameter file at the path keeps
  // its other values (so several tables exported one after another to one path share the file);
  // anything else there is replaced. False when the file could not be written.
  bool exportTable(const ParaDef* rows, int count, const std::wstring& path);

  // A copy of a kind's store (tests).
  ParamStore store(int kind) const;

 private:
  enum class ReadStatus { ok, missing, failed };
  ReadStatus readFile(const std::wstring& path, int expectedKind, ParamStore* out,
                      int* foundKind = nullptr);
  void report(const std::wstring& line) const;
  void applyValue(const ParaDef& row, const std::wstring* value, const std::wstring& origin) const;

  mutable std::mutex mutex_;
  ParamStore stores_[kKindCount];
  ErrorSink errors_;
};
