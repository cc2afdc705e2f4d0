#pragma once

#include <string>

namespace nimra::process {

// Starts the program file as a new process and does not wait for it: the command line is the
// file's path alone, the working folder is workingFolder (the current one when empty). The new
// process is detached (own session, adopted by init), so it outlives the caller and never stays
// behind as a zombie.
//
// True once the new process has replaced itself with the program, i.e. the file was found,
// was executable and the system accepted it; false with nothing left running otherwise (a
// missing file, a file without execute permission, a file the system cannot run). There is
// no notion of "ready for input" for a Linux program, so success is known as soon as the
// program image is loaded and the call does not wait beyond that.
bool startDetached(const std::string& programFile, const std::string& workingFolder = {});

} // namespace nimra::process
