// The teach block of the drawing file and the teach file (".jtd").
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string>
#include <string_view>

#include "app/core/SerialEng.h"
#include "app/editing/ExpansionBudget.h"
#include "app/editing/Records.h"
#include "app/model/drawing/TeachProgram.h"
#include "platform/IniFile.h"

namespace {

constexpr const char* kSumSection = "sum";
constexpr const char* kCountKey = "count";
constexpr const char* kStepsSection = "steps";
// The value buffer of a profile read: longer values are cut to this many characters.
constexpr size_t kValueLimit = 259;

void appendFixed3(std::string& out, double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

void appendInt(std::string& out, int v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendGeneral17(std::string& out, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

std::string stepKey(long long i) { return "step" + std::to_string(i); }

// x,y,z,a,b,c,shape,motionKind,speed
std::string stepValue(const TeachPoint& p) {
  std::string s;
  s.reserve(96);
  const double v[6] = {p.pose.x, p.pose.y, p.pose.z, p.pose.a, p.pose.b, p.pose.c};
  for (double x : v) {
    appendFixed3(s, x);
    s += ',';
  }
  appendInt(s, p.shape);
  s += ',';
  appendInt(s, p.motionKind);
  s += ',';
  appendGeneral17(s, p.speed);
  return s;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

bool parseReal(std::string_view s, double& out) {
  s = trimmed(s);
  if (s.empty()) return false;
  double v = 0.0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parseInt(std::string_view s, int& out) {
  s = trimmed(s);
  if (s.empty()) return false;
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  out = v;
  return true;
}

// The leading decimal integer of a text (0 when there is none), saturated.
long long leadingInt(std::string_view s) {
  s = trimmed(s);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    if (v < 1000000000000LL) v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// One step's value as a point: eight or nine fields, every one a number of its kind, finite, and the
// point within the coordinate range.
bool parseStep(std::string_view value, TeachPoint& out) {
  std::string_view fields[9];
  size_t count = 0;
  for (size_t pos = 0;;) {
    const size_t comma = value.find(',', pos);
    const std::string_view f = value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    if (count < 9) fields[count] = f;
    ++count;
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  if (count < 8) return false;
  TeachPoint p;
  double v[6];
  for (int i = 0; i < 6; ++i) {
    if (!parseReal(fields[i], v[i])) return false;
  }
  p.pose = AxisPosition{v[0], v[1], v[2], v[3], v[4], v[5]};
  if (!parseInt(fields[6], p.shape) || !parseInt(fields[7], p.motionKind)) return false;
  if (count >= 9 && !parseReal(fields[8], p.speed)) return false;
  p.layer = 0;
  // A taught point lies within the coordinate range of drawings (no machine reaches beyond it).
  if (!p.isValid() || !editing::inRange(p.pose)) return false;
  out = p;
  return true;
}

// Whether the file ends inside one of the keys the load reads: its last line has no line end
// and holds the count or a step below `count` (a copy cut short; the writer ends every line).
bool cutInsideItsKeys(const std::filesystem::path& path, long long count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0) return false;
  const std::streamoff from = std::max<std::streamoff>(0, size - 4096);
  std::string tail(static_cast<size_t>(size - from), '\0');
  in.seekg(from);
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
  const size_t end = tail.find_last_of("\r\n");
  const std::string_view last = std::string_view(tail).substr(end == std::string::npos ? 0 : end + 1);
  const size_t equals = last.find('=');
  if (last.empty() || equals == std::string_view::npos) return false;
  std::string key(trimmed(last.substr(0, equals)));
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (key == kCountKey) return true;
  if (key.size() <= 4 || key.compare(0, 4, "step") != 0) return false;
  const long long index = leadingInt(std::string_view(key).substr(4));
  return index >= 0 && index < count && key == stepKey(index);
}

}  // namespace

// ---- Teach block ----

void CTeachProgram::write(CSerialEng& file) const {
  file.writeText("<Begin Teach data>");
  file.writeInt(static_cast<int>(points.size()));
  int i = 0;
  for (const TeachPoint& p : points) {
    file.writeTextInt("##Node:", ++i);
    editing::writePose(file, p.pose);
    file.writeInt(p.shape);
    file.writeInt(p.motionKind);
    file.writeInt(p.layer);
    file.writeDouble(p.speed);
    file.writeWText(L"");
    file.writeWText(L"");
  }
  file.writeText("<End Teach data>");
}

bool CTeachProgram::read(CSerialEng& file, int version) {
  if (version <= 3) return true;
  clear();
  int n = 0;
  if (!file.readLine() || !file.readInt(n)) return false;
  // Value lines per point: node, pose, shape, kind; layer from 5; speed and two blanks from 12.
  const long long perPoint = version >= 12 ? 8 : version >= 5 ? 5 : 4;
  if (!file.checkCount(static_cast<long long>(n) * perPoint)) return false;
  std::vector<TeachPoint> read;
  for (int i = 0; i < n; ++i) {
    TeachPoint p;
    if (!file.readLine() || !editing::readPose(file, p.pose) || !file.readInt(p.shape) ||
        !file.readInt(p.motionKind)) {
      return false;
    }
    if (version >= 5 && !file.readInt(p.layer)) return false;
    if (version >= 12 && (!file.readDouble(p.speed) || !file.readLine() || !file.readLine())) return false;
    if (!p.isValid() || !editing::inRange(p.pose)) return false;
    read.push_back(p);
  }
  if (!file.readLine()) return false;
  points = std::move(read);
  // New points go after the last one read.
  currentIndex = static_cast<int>(points.size()) - 1;
  rebuild();
  return true;
}

// ---- Teach file ----

std::filesystem::path CTeachProgram::teachFilePath(const std::filesystem::path& path) {
  const std::string& text = path.native();
  constexpr std::string_view suffix = ".jtd";
  if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    return path;
  return std::filesystem::path(text + std::string(suffix));
}

bool CTeachProgram::saveTeachFile(const std::filesystem::path& path) {
  if (points.empty()) {
    saved = true;
    return false;
  }
  const std::filesystem::path target = teachFilePath(path);
  platform::IniDocument ini;
  // An existing file that cannot be read is not replaced: it would lose its other content.
  if (!ini.load(target)) return false;
  std::string count;
  appendInt(count, static_cast<int>(points.size()));
  ini.set(kSumSection, kCountKey, count);
  long long i = 0;
  for (const TeachPoint& p : points) ini.set(kStepsSection, stepKey(i++), stepValue(p));
  if (!ini.save(target)) return false;
  saved = true;
  return true;
}

bool CTeachProgram::loadTeachFile(const std::filesystem::path& path, bool* incomplete, bool* tooLarge) {
  if (incomplete) *incomplete = false;
  if (tooLarge) *tooLarge = false;
  platform::IniDocument ini;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || !ini.load(path)) return false;
  std::string countText = ini.getString(kSumSection, kCountKey, "");
  if (countText.size() > kValueLimit) countText.resize(kValueLimit);
  if (countText.empty()) return false;
  const long long n = leadingInt(countText);

  // Read aside: a file that is refused leaves the program as it was.
  std::vector<TeachPoint> read;
  bool cut = cutInsideItsKeys(path, n);
  // Every step below the count must read as a point: a step missing, short of fields or with a
  // value that is no finite number makes the file incomplete.
  for (long long i = 0; i < n && !cut; ++i) {
    std::string value = ini.getString(kStepsSection, stepKey(i), "");
    if (value.size() > kValueLimit) value.resize(kValueLimit);
    TeachPoint p;
    if (value.empty() || !parseStep(value, p)) {
      cut = true;
      break;
    }
    read.push_back(p);
  }
  if (cut) {
    if (incomplete) *incomplete = true;
    return false;
  }
  // The program as it was, for a file that expands beyond what a drawing can hold.
  std::vector<TeachPoint> before = std::move(points);
  const int currentBefore = currentIndex, pickedBefore = pickedIndex;
  const bool savedBefore = saved, changedBefore = changed;
  points = std::move(read);
  currentIndex = static_cast<int>(points.size()) - 1;  // new points go after the last one
  pickedIndex = -1;
  saved = true;
  changed = true;
  bool spent = false;
  {
    ExpansionBudget budget;
    ExpansionBudget::Scope scope(budget);
    rebuild();
    spent = !budget.takeEntities(primitives.size());
  }
  if (spent) {
    points = std::move(before);
    currentIndex = currentBefore;
    pickedIndex = pickedBefore;
    saved = savedBefore;
    changed = changedBefore;
    rebuild();
    if (tooLarge) *tooLarge = true;
    return false;
  }
  return true;
}
