#pragma once

#include "library/LibraryFile.h"

// The 常用 section: the expressions Chinese users look up most, each with a description, the
// flavors it is marked for and cases that pass in them. It ships inside the program (common.json,
// compiled in) and is read-only: the user copies an entry into their own library to change it.
namespace nimra::library {

const LibraryFile& commonLibrary();

// The file's bytes as they were compiled in.
std::string_view commonLibraryText();

} // namespace nimra::library
