#pragma once
// Reader and writer of the text record file: a "KSevFlie" header line, one value per CR LF
// line, an "eof" trailer. Error codes: 1 invalid path, 2 empty, 3 broken, 4 incomplete,
// 5 not this file type, 6 the records expand beyond what a drawing can hold; the first failure
// of an object's life is kept.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"

class CSerialEng {
 public:
  CSerialEng();
  virtual ~CSerialEng();
  CSerialEng(const CSerialEng&) = delete;
  CSerialEng& operator=(const CSerialEng&) = delete;

  int getErrorCode() const { return errorCode; }
  // Text key of an error code ("" for 0).
  static const wchar_t* errorTextKey(int code);

  // Writing. useWin32 selects the writing mode that prints a zero double as "0" instead of "0.0"
  // and reports an uncreatable file with code 1. The file is replaced only by a successful
  // closeWrite.
  bool openWrite(const std::wstring& path, bool useWin32);
  bool openWrite(const std::filesystem::path& path, bool useWin32);
  void writeText(const char* text);
  void writeText(const std::string& text) { writeText(text.c_str()); }
  void writeWText(const std::wstring& text);
  void writeTextInt(const char* text, int value);
  void writeInt(int value);
  void writeBool(bool value);
  void writeDouble(double value);
  void writePoint2(double x, double y);
  void writePoint3(double x, double y, double z);
  void writePose6(const double* v6);
  bool closeWrite();
  // Writing into memory: the same lines from the header on, taken (with the trailer) by
  // closeWriteBuffer as consecutive pieces of about 1 MB (never a doubling buffer). Large
  // documents are formatted this way under a lock and written after it.
  void openWriteBuffer(bool useWin32);
  bool closeWriteBuffer(std::vector<std::string>& pieces);
  // Why the last file write failed ("" when it did not).
  const std::string& writeErrorText() const { return writer.error(); }

  // Reading.
  bool openRead(const std::wstring& path);
  bool openRead(const std::filesystem::path& path);
  bool readLine();
  bool readInt(int& value);
  bool readDouble(double& value);
  bool readBool(bool& value);
  bool readPoint2(double& x, double& y);
  bool readPoint3(double& x, double& y, double& z);
  bool readPose6(double* v6);
  bool readWText(std::wstring& text);
  bool readDoubles(std::vector<double>& values, int count);
  bool readPoint3List(std::vector<std::array<double, 3>>& points, int count);
  bool closeRead();

  // True when `count` more value lines could still follow in the data; a negative count or one
  // larger than the rest of the file sets code 3 or 4 and gives false. Readers check counts taken
  // from the file with it before they allocate or loop.
  bool checkCount(long long count);

  // A value that was read but cannot be used (outside its range): code 3 unless a code is set.
  void markBroken() { setError(3); }
  // The records read expand beyond what a drawing can hold: code 6 unless a code is set.
  void markTooLarge() { setError(6); }

  // The line last read by readLine or a text read (NUL bytes removed, blanks kept). A value line (number, point,
  // position, bool) that held a NUL is broken: the read sets code 3.
  const std::string& lastLine() const { return lineBuf; }
  // The value line last read, without blanks, tabs and NULs.
  const std::string& lastValueLine() const { return scratch; }

  static bool isIntText(const std::string& compact, int* errorCode);
  static bool isRealText(std::string_view compact, int* errorCode);
  static bool textEquals(const char* a, const char* b);

 private:
  void setError(int code);
  void writeLine(const char* text, size_t len);
  void writeLine(const std::string& text) { writeLine(text.data(), text.size()); }
  bool nextValueLine(std::string& compact);
  // The next line into `out`, without blanks, tabs and NULs when `compact`, else without NULs;
  // false at the end of the data.
  bool takeLine(std::string& out, bool compact);
  void releaseContents();
  // Moves the unread bytes to the front of the window and reads more of the file behind them
  // (the window grows when it is full); false when nothing more could be read.
  bool fill();
  // The last byte that is neither a control byte nor, read as signed, negative ends "eof".
  bool hasTrailer();

  int errorCode = 0;
  // Reading goes through a window of the file, not the whole file at once.
  std::FILE* file = nullptr;
  std::vector<char> data;    // the window
  long long fileSize = 0;    // bytes of the file (less when reading it failed)
  long long dataStart = 0;   // file offset of data[0]
  long long dataSize = 0;    // bytes held in the window
  long long readPos = 0;     // index in the window of the next byte to read
  std::string lineBuf;
  bool lineHasNul = false;  // the line last read held a NUL byte
  bool rawText = false;     // the line last read held a byte other than NUL
  bool valueLineLast = false;  // the line last read was a value line, kept in `scratch`
  bool useWin32 = false;
  platform::AtomicFileWriter writer;
  bool writeFailed = false;
  bool toBuffer = false;
  std::vector<std::string> buffer;
  std::string scratch;  // the compacted value line of the read in progress
};
