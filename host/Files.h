#pragma once
// File helpers. Every writer of a file the user keeps goes through WriteFileAtomic:
// the old file stays intact until the new one is complete.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Size in bytes; -1 when the file does not exist or cannot be opened for reading.
int64_t FileSizeByName(const std::string& FileName);

bool FileExists(const std::string& FileName);

// Reads the whole file; False when it cannot be read or is larger than MaxBytes, with the
// reason in Error when one is given.
bool ReadWholeFile(const std::string& FileName, std::vector<uint8_t>& Data,
                   uint64_t MaxBytes = uint64_t(1) << 31, std::string* Error = nullptr);

// What stopped a write: the new file could not be made or filled, or it could not take the
// old one's place.
enum class tWriteFailure { None, Write, Replace };

// Writes to a temporary file in the same folder and renames it over FileName.
// On failure the old file is left as it was, Error says why and Failure at which step.
bool WriteFileAtomic(const std::string& FileName, const void* Data, size_t Size,
                     std::string* Error = nullptr, tWriteFailure* Failure = nullptr);

// Folder part with a trailing '/', or "" when the name has none.
std::string ExtractFilePath(const std::string& FileName);
std::string ExtractFileName(const std::string& FileName);
// Replaces the extension (including the dot) of the file part; Ext includes its dot.
std::string ChangeFileExt(const std::string& FileName, const std::string& Ext);

// The running program's own file, from /proc/self/exe.
std::string ExecutableFile();

// Creates the folder and every missing folder above it; True when it is a folder afterwards.
bool MakeFolders(const std::string& Path);

// Whether a new file can be created in the folder.
bool IsFolderWritable(const std::string& Folder);

// Whether the existing file may be opened for writing.
bool IsFileWritable(const std::string& FileName);

}  // namespace host
