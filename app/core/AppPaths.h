#pragma once
// Folders of the program's own files. The user's files live in <local application data>/K7M;
// the program's File folder lies beside the executable. When that folder cannot be written
// (an installation owned by another user), the files the program writes there go to
// <local application data>/K7M/File instead, and are read back from there.
#include <filesystem>
#include <string_view>

// <local application data>/K7M; created when missing.
std::filesystem::path userDataDir();
// <exe>/File.
std::filesystem::path exeFileDir();
// <local application data>/K7M/File: where File writes go when <exe>/File is not writable.
std::filesystem::path fallbackFileDir();

// True when a file can be created in `folder` (the folder is created when missing); checked by
// creating and removing a probe file.
bool isFolderWritable(const std::filesystem::path& folder);

// The folder the program writes its File files to: <exe>/File when writable, else the fallback
// folder (created when missing).
std::filesystem::path writableFileDir();
// Where to write a file of the File folder.
std::filesystem::path fileForWrite(std::string_view name);
// Where to read a file of the File folder that the program writes: the fallback folder's copy
// when writes go there and it holds the file, otherwise <exe>/File.
std::filesystem::path fileForRead(std::string_view name);
// A file of the installation that the program only reads ("SoftConfig.ini",
// "DefaultSettings.ini"): always <exe>/File/<name>, never a copy in the user's folder, which
// would let a user set his own level or start a program of his choice.
std::filesystem::path installedFile(std::string_view name);
