// Safe file access for documents: only regular files are read, and a save replaces its
// target only once everything was written and flushed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "model/base/zirkstream.h"

namespace zirk {

// Raises EStreamError unless FileName names an existing regular file (symlinks followed):
// a FIFO, a device or a directory would block or fail obscurely.
void CheckRegularFile(const std::string& FileName);

// Writes a new file in FileName's folder through Write, flushes it to disk and renames it
// over FileName. The file is written through the descriptor that made it; where the file
// system allows, it has no name until it is complete, so that a process killed midway
// leaves nothing behind. When Write or any step raises, the temporary file is removed, the
// old file is left as it was and the error is raised again. A new file gets the permissions
// a plainly created one would; a replaced one keeps its own. An existing file the
// process may not write is refused ("Permission denied"), as writing it in place would
// be, whoever owns it: the rename would otherwise replace it.
void SaveFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write);

// The same for bytes already in memory.
void SaveFileAtomically(const std::string& FileName, const void* Data, size_t Size);

// An unnamed scratch file for a save of FileName, in the folder the save writes its
// temporary file to (where the save needs room anyway); gone when closed. Null when it
// cannot be made.
std::FILE* OpenSaveScratch(const std::string& FileName);

// A temporary file of a save that nothing has written to for this many seconds is taken
// for one a killed save left behind; the next save into its folder removes it.
inline constexpr long StaleTemporaryAge = 3600;

// How saves make their temporary files; tests force the ways other systems take.
enum class TSaveTemporaries {
  AsTheSystemAllows,
  Named,                  // named from the start, as on file systems without unnamed files
  UnnamedCannotBeLinked,  // unnamed, but naming it fails as without /proc on older kernels
};
// Also forgets that naming an unnamed file failed before.
void SetSaveTemporariesForTest(TSaveTemporaries How);

// A reader's error about FileName: "Unable to read file "FileName": What".
std::string ReadFailure(const std::string& FileName, const std::string& What);

// Raises the save's error: "Unable to write file "FileName": What".
[[noreturn]] void FailSave(const std::string& FileName, const std::string& What);

}  // namespace zirk
