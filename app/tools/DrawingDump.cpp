// Imports a drawing file and prints one line per primitive (format in app/import/GlyphDump.h).
//
//   k7m-drawing-dump [--preview] FILE
//
// The importer is chosen by the file's extension (case ignored); --preview imports with the
// options of the open-file preview. A failed import (out of memory included) prints
// "ERROR code text" and exits with 1.
// Entities the import left out are summed up in one line on stderr.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/import/DxfParse.h"
#include "app/import/GlyphDump.h"
#include "app/import/ImportErrors.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "app/import/PltFileParse.h"
#include "platform/Text.h"
#include "shared/DxfErrorTexts.h"

namespace {

struct ImportFailure {
  int code = 0;
  std::wstring text;
  import::LeftOutEntities leftOut;
};

// Each importer fills `out` or describes its failure; false on failure.
using ImportFn = bool (*)(const std::filesystem::path& file, bool preview, GlyphList& out,
                          ImportFailure& failure);

bool importDxf(const std::filesystem::path& file, bool preview, GlyphList& out, ImportFailure& failure) {
  CDxfParse dxf;
  dxf.splinesAsPolylines = preview;
  if (!dxf.read(platform::fromUtf8(file.string()), &failure.text)) {
    failure.code = dxf.errorCode() != 0 ? dxf.errorCode() : 1;
    return false;
  }
  // The loaders' batch sizes: 50 entities for the preview, 600 otherwise.
  const int batch = preview ? 50 : 600;
  GlyphList part;
  for (;;) {
    const int left = dxf.nextGlyphs(part, batch);
    for (auto& g : part) out.push_back(std::move(g));
    if (left == 0) break;
  }
  if (dxf.errorCode() != 0) {
    out.clear();
    failure.code = dxf.errorCode();
    failure.text = dxf.errorMessage();
    return false;
  }
  failure.leftOut = dxf.leftOut();
  return true;
}

// G-code ("txt", "nc", "g"); the text names the failing line when there is one.
bool importGCode(const std::filesystem::path& file, bool, GlyphList& out, ImportFailure& failure) {
  CGCodeFileParse reader;
  if (reader.load(out, file)) {
    failure.leftOut = reader.leftOut();
    return true;
  }
  failure.code = reader.errorCode();
  std::wstring text = reader.errorMessage();
  while (!text.empty() && text.back() == L'\n') text.pop_back();
  for (wchar_t& c : text) c = c == L'\n' ? L' ' : c;
  if (reader.errorLine() > 0) text += L" (line " + std::to_wstring(reader.errorLine()) + L")";
  failure.text = text;
  return false;
}

// The loaders merge chains of short segments; the preview does not.
bool importPlt(const std::filesystem::path& file, bool preview, GlyphList& out, ImportFailure& failure) {
  CPltFileParse plt;
  plt.load(out, platform::fromUtf8(file.string()), &failure.text, !preview, &failure.code);
  failure.leftOut = plt.leftOut();
  return failure.code == 0;
}

struct Importer {
  const char* extension;
  ImportFn load;
};

const Importer kImporters[] = {
    {"dxf", importDxf},
    {"txt", importGCode},
    {"nc", importGCode},
    {"g", importGCode},
    {"plt", importPlt},
};

int usage() {
  std::fprintf(stderr, "usage: k7m-drawing-dump [--preview] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool preview = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--preview") == 0) {
      preview = true;
    } else if (!path) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (!path) return usage();
  const std::filesystem::path file(path);
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  const Importer* importer = nullptr;
  for (const Importer& candidate : kImporters) {
    if (platform::equalsNoCase(extension, candidate.extension)) importer = &candidate;
  }
  if (!importer) {
    std::fprintf(stderr, "k7m-drawing-dump: unknown file type \"%s\"\n", extension.c_str());
    return 2;
  }
  GlyphList glyphs;
  ImportFailure failure;
  bool loaded = false;
  try {
    loaded = importer->load(file, preview, glyphs, failure);
  } catch (const std::exception& e) {
    // Out of memory is a failure of the import, reported as the file error of code 8.
    glyphs.clear();
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e);
    failure.code = memory ? DxfErrNoMemory : DxfErrUnknown;
    failure.text = importFailureText(e);
  }
  if (!loaded) {
    std::printf("ERROR\t%d\t%s\n", failure.code, platform::toUtf8(failure.text).c_str());
    std::fflush(stdout);
    return 1;
  }
  if (!failure.leftOut.empty())
    std::fprintf(stderr, "%s\n", platform::toUtf8(failure.leftOut.logText(platform::fromUtf8(path))).c_str());
  for (const auto& g : glyphs) {
    std::string line = import::dumpGlyphLine(*g);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
