/*
 * Keeps parameter values as texts by section and key, and moves them between XML files, one store
 * per kind and the targets of table rows. Loading fills a kind's store and applying then writes it
 * to the rows, so a load has to come before the apply; in the other direction collecting comes
 * before saving. Import and export bypass the kinds' stores and go directly between a file and the
 * rows. One mutex guards those stores, and files are read and written outside it.
 */
#include "modules/paramengine/ParamStore.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRootName = "K7MParameters";
constexpr const char* kFormat = "1";

fs::path pathOf(const std::wstring& path) { return fs::path(platform::toUtf8(path)); }

std::wstring wide(std::string_view text) { return platform::fromUtf8(text); }

// Gives the shortest text that reads back as the same number, whatever the locale: 0.5 becomes
// "0.5". Used for the limits in log lines.
std::wstring numberText(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::wstring(buf, end) : std::wstring(L"?");
}

// The last part of a path, for log lines.
std::wstring fileNameOf(const std::wstring& path) {
  // Accepts both separators, so "C:\p\a.xml" and "/p/a.xml" both give "a.xml".
  const size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A kind indexes stores_ directly, so the methods that take one test it here first.
bool validKind(int kind) { return kind >= 0 && kind < ParamEngineCore::kKindCount; }

// Rows usable for collecting: at least one, every one with a target of a known type.
bool rowsUsable(const ParaDef* rows, int count) {
  if (!rows || count <= 0) return false;
  // Every row is tested before the first is collected, so one bad row cannot leave a store half
  // updated.
  for (int i = 0; i < count; ++i) {
    if (!rows[i].target || rows[i].key.empty()) return false;
    const ParaType t = rows[i].type;
    if (!isIntParaType(t) && t != kParaDouble && t != kParaPulse && t != kParaBool && t != kParaText)
      return false;
  }
  return true;
}

// Needs rows that passed rowsUsable(), and the lock when the store is one of stores_. Values that
// no row names stay in the store; if two rows share section and key, the later one wins.
void collectInto(ParamStore& store, const ParaDef* rows, int count) {
  for (int i = 0; i < count; ++i) store.set(rows[i].section, rows[i].key, readParaText(rows[i]));
}

// Appends without looking for an attribute of the same name, so call it once per name and node.
void setAttribute(pugi::xml_node node, const char* name, const std::wstring& value) {
  const std::string utf8 = platform::toUtf8(value);
  node.append_attribute(name).set_value(utf8.data(), utf8.size());
}

// pugixml may deliver the text in several pieces, hence the append.
class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
  std::string out;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// ParamStore

ParamStore::Section& ParamStore::sectionNamed(const std::wstring& name) {
  // The index holds positions rather than pointers, because sections_ moves its elements when it
  // grows. For the same reason the returned reference is good only until another section is added.
  const auto it = sectionIndex_.find(name);
  if (it != sectionIndex_.end()) return sections_[it->second];
  // The size before push_back is the position the new section will get, so the order of these two
  // lines matters.
  sectionIndex_.emplace(name, sections_.size());
  sections_.push_back(Section{name, {}, {}});
  return sections_.back();
}

// A replaced value keeps its place among the entries, so the order in the saved file does not
// change.
void ParamStore::set(const std::wstring& section, const std::wstring& key, std::wstring value) {
  Section& s = sectionNamed(section);
  const auto it = s.index.find(key);
  if (it != s.index.end()) {
    s.entries[it->second].value = std::move(value);
    return;
  }
  s.index.emplace(key, s.entries.size());
  s.entries.push_back(Entry{key, std::move(value)});
}

// A refused key implies that the section already existed, so sectionNamed() has not created one in
// that case.
bool ParamStore::add(const std::wstring& section, const std::wstring& key, std::wstring value) {
  Section& s = sectionNamed(section);
  if (s.index.count(key)) return false;
  s.index.emplace(key, s.entries.size());
  s.entries.push_back(Entry{key, std::move(value)});
  return true;
}

// The pointer refers into the store and must not be kept across a change to it.
const std::wstring* ParamStore::find(const std::wstring& section, const std::wstring& key) const {
  const auto sit = sectionIndex_.find(section);
  if (sit == sectionIndex_.end()) return nullptr;
  const Section& s = sections_[sit->second];
  const auto it = s.index.find(key);
  return it == s.index.end() ? nullptr : &s.entries[it->second].value;
}

// Sections are searched in the order first met: if "L1" and then "L2" hold the key, the value from
// "L1" is returned.
const std::wstring* ParamStore::findInAnySection(const std::wstring& key) const {
  for (const Section& s : sections_) {
    const auto it = s.index.find(key);
    if (it != s.index.end()) return &s.entries[it->second].value;
  }
  return nullptr;
}

// Both go together; a leftover index would point at sections that no longer exist.
void ParamStore::clear() {
  sections_.clear();
  sectionIndex_.clear();
}

// ---------------------------------------------------------------------------------------------
// XML

std::string writeParamXml(const ParamStore& store, int kind) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  decl.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node root = doc.append_child(kRootName);
  root.append_attribute("format").set_value(kFormat);
  if (kind >= 0) root.append_attribute("kind").set_value(kind);
  for (const ParamStore::Section& s : store.sections()) {
    pugi::xml_node section = root.append_child("Section");
    setAttribute(section, "name", s.name);
    for (const ParamStore::Entry& e : s.entries) {
      pugi::xml_node param = section.append_child("Param");
      setAttribute(param, "key", e.key);
      setAttribute(param, "value", e.value);
    }
  }
  StringWriter writer;
  doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
  // A member is not moved implicitly on return; without std::move the whole text would be copied.
  return std::move(writer.out);
}

bool readParamXml(std::string_view data, int expectedKind, ParamStore* out, std::string* error,
                  int* foundKind) {
  auto fail = [error](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(data.data(), data.size(),
                      // As a fragment, so that text after the root is seen rather than dropped.
                      pugi::parse_default | pugi::parse_declaration | pugi::parse_fragment,
                      pugi::encoding_utf8);
  if (!parsed) {
    return fail(std::string("not well-formed XML (") + parsed.description() + " at byte " +
                std::to_string(parsed.offset) + ")");
  }
  // Exactly one element may stand at the top level. The declaration is passed over; text or a
  // second element is refused.
  pugi::xml_node root;
  for (pugi::xml_node n : doc.children()) {
    if (n.type() == pugi::node_declaration) continue;
    if (n.type() != pugi::node_element || root) return fail("unexpected content outside the root");
    root = n;
  }
  // An empty text also ends here, since parsing as a fragment accepts a document without a root.
  if (!root || std::string_view(root.name()) != kRootName) return fail("not a parameter file");
  if (std::string_view(root.attribute("format").value()) != kFormat) {
    return fail(std::string("unknown format \"") + root.attribute("format").value() + "\"");
  }
  const pugi::xml_attribute kindAttr = root.attribute("kind");
  // An absent attribute reads as "", so an export file is refused when a certain kind is expected.
  if (expectedKind >= 0 && std::string_view(kindAttr.value()) != std::to_string(expectedKind)) {
    return fail(std::string("holds kind \"") + kindAttr.value() + "\", not " +
                std::to_string(expectedKind));
  }
  int kind = -1;
  if (kindAttr) {
    const std::string_view k = kindAttr.value();
    // Only a single digit below kKindCount passes: "2" gives 2, while "3" and "02" are refused.
    // The test relies on kKindCount being at most 10.
    if (k.size() != 1 || k[0] < '0' || k[0] >= '0' + ParamEngineCore::kKindCount) {
      return fail(std::string("unknown kind \"") + kindAttr.value() + "\"");
    }
    kind = k[0] - '0';
  }
  // Filled separately, so an error halfway through leaves `out` as it was.
  ParamStore store;
  for (pugi::xml_node section : root.children()) {
    if (section.type() != pugi::node_element || std::string_view(section.name()) != "Section") {
      return fail(std::string("unexpected node \"") + section.name() + "\"");
    }
    const pugi::xml_attribute name = section.attribute("name");
    if (!name || !*name.value()) return fail("a section without a name");
    const std::wstring sectionName = wide(name.value());
    for (pugi::xml_node param : section.children()) {
      if (param.type() != pugi::node_element || std::string_view(param.name()) != "Param") {
        return fail(std::string("unexpected node \"") + param.name() + "\" in a section");
      }
      const pugi::xml_attribute key = param.attribute("key");
      const pugi::xml_attribute value = param.attribute("value");
      // An empty value is allowed, but the attribute must be present.
      if (!key || !*key.value() || !value) return fail("a parameter without key or value");
      // Two Section elements of the same name merge into one, so a key repeated across them is
      // caught as well.
      if (!store.add(sectionName, wide(key.value()), wide(value.value()))) {
        return fail(std::string("parameter \"") + key.value() + "\" given twice");
      }
    }
  }
  *out = std::move(store);
  if (foundKind) *foundKind = kind;
  return true;
}

// ---------------------------------------------------------------------------------------------
// ParamEngineCore

void ParamEngineCore::report(const std::wstring& line) const {
  if (errors_) errors_(line);
}

ParamEngineCore::ReadStatus ParamEngineCore::readFile(const std::wstring& path, int expectedKind,
                                                      ParamStore* out, int* foundKind) {
  // A missing file returns without a log line; one that exists but cannot be used is reported
  // below.
  if (path.empty()) return ReadStatus::missing;
  const fs::path file = pathOf(path);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return ReadStatus::missing;
  std::string reason;
  const std::uintmax_t size = fs::file_size(file, ec);
  std::string data;
  if (ec) {
    reason = "its size cannot be read";
  } else if (size > kMaxFileSize) {
    reason = "it is larger than " + std::to_string(kMaxFileSize) + " bytes";
  } else {
    std::ifstream in(file, std::ios::binary);
    data.resize(static_cast<size_t>(size));
    // A file that shrank after its size was taken gives a short read, which fails here.
    if (!in || !in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
      reason = "it cannot be read";
    } else if (readParamXml(data, expectedKind, out, &reason, foundKind)) {
      return ReadStatus::ok;
    }
  }
  report(L"Parameter file \"" + path + L"\" not used: " + wide(reason));
  return ReadStatus::failed;
}

bool ParamEngineCore::loadFile(int kind, const std::wstring& path) {
  if (!validKind(kind)) return false;
  ParamStore loaded;
  const bool ok = readFile(path, kind, &loaded) == ReadStatus::ok;
  // Taken only after the file is read and parsed, so other callers wait just for the exchange.
  std::lock_guard lock(mutex_);
  // A file that was not read leaves no values behind: its rows get their defaults.
  stores_[kind] = ok ? std::move(loaded) : ParamStore();
  return ok;
}

void ParamEngineCore::applyValue(const ParaDef& row, const std::wstring* value,
                                 const std::wstring& origin) const {
  // No stored value is a normal case: the default is applied without a report.
  if (!value) {
    applyParaDefault(row);
    return;
  }
  const ParaWriteResult result = writeParaText(row, *value);
  if (result == ParaWriteResult::ok || result == ParaWriteResult::noTarget) return;
  applyParaDefault(row);
  // With limits 0..10 and default "5", a stored "12" is logged as: "12" lies outside 0..10;
  // default "5" used.
  const std::wstring why = result == ParaWriteResult::malformed
                               ? L"is not a valid value"
                               : L"lies outside " + numberText(row.minValue) + L".." +
                                     numberText(row.maxValue);
  report(L"Parameter " + row.key + L" [" + origin + L"]: \"" + *value + L"\" " + why +
         L"; default \"" + row.defaultText + L"\" used");
}

void ParamEngineCore::applyToTable(int kind, const ParaDef* rows, int count) {
  if (!validKind(kind) || !rows || count <= 0) return;
  // Held while applyValue() reports, so the error sink must not call back into a method that takes
  // this lock.
  std::lock_guard lock(mutex_);
  const ParamStore& store = stores_[kind];
  for (int i = 0; i < count; ++i) {
    const ParaDef& row = rows[i];
    if (!row.target) continue;
    applyValue(row, store.find(row.section, row.key), row.section);
  }
}

bool ParamEngineCore::collectFromTable(int kind, const ParaDef* rows, int count) {
  if (!validKind(kind) || !rowsUsable(rows, count)) return false;
  std::lock_guard lock(mutex_);
  collectInto(stores_[kind], rows, count);
  return true;
}

bool ParamEngineCore::saveFile(int kind, const std::wstring& path) {
  if (!validKind(kind) || path.empty()) return false;
  std::string text;
  {
    // The text is a snapshot made under the lock; the slower disk write follows without it.
    std::lock_guard lock(mutex_);
    text = writeParamXml(stores_[kind], kind);
  }
  std::string error;
  if (platform::writeFileAtomic(pathOf(path), text, &error)) return true;
  report(L"Parameter file \"" + path + L"\" not written: " + wide(error));
  return false;
}

bool ParamEngineCore::importTable(const ParaDef* rows, int count, const std::wstring& path) {
  if (!rows || count <= 0) return false;
  ParamStore file;
  if (readFile(path, -1, &file) != ReadStatus::ok) return false;
  // The fallback depends on the section, not the key: if the file has the row's section but lacks
  // the key there, the row gets its default even when another section holds that key.
  auto valueOf = [&file](const ParaDef& row) {
    const bool ownSection = std::any_of(file.sections().begin(), file.sections().end(),
                                        [&row](const auto& s) { return s.name == row.section; });
    return ownSection ? file.find(row.section, row.key) : file.findInAnySection(row.key);
  };
  // Counts matches before writing anything, so a file without any of these parameters leaves the
  // targets untouched.
  int known = 0;
  for (int i = 0; i < count; ++i) {
    if (rows[i].target && valueOf(rows[i])) ++known;
  }
  if (known == 0) {
    report(L"Parameter file \"" + path + L"\" not imported: it holds none of these parameters");
    return false;
  }
  const std::wstring origin = fileNameOf(path);
  for (int i = 0; i < count; ++i) {
    if (rows[i].target) applyValue(rows[i], valueOf(rows[i]), origin);
  }
  return true;
}

bool ParamEngineCore::exportTable(const ParaDef* rows, int count, const std::wstring& path) {
  if (!rowsUsable(rows, count) || path.empty()) return false;
  // Values already in a parameter file at the path stay, and so does its kind.
  ParamStore store;
  // Written back unchanged, so a kind 0 file that receives an export can still be loaded as kind
  // 0.
  int kind = -1;
  if (readFile(path, -1, &store, &kind) != ReadStatus::ok) {
    store.clear();
    kind = -1;
  }
  collectInto(store, rows, count);
  std::string error;
  if (platform::writeFileAtomic(pathOf(path), writeParamXml(store, kind), &error)) return true;
  report(L"Parameter file \"" + path + L"\" not written: " + wide(error));
  return false;
}

ParamStore ParamEngineCore::store(int kind) const {
  // An unknown kind gives an empty store.
  if (!validKind(kind)) return {};
  std::lock_guard lock(mutex_);
  return stores_[kind];
}
