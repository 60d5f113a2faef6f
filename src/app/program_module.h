#pragma once
// The program's modules: shared objects in the module folder (beside the executable in a
// portable copy, see store/program_directory.h) holding what only some commands
// need (the help window's web view, the UTF-8 map conversion), so that their large libraries
// are loaded on first use instead of at every start. A loaded module stays loaded. On Windows
// the functions are linked into the program (see program_module_windows.cpp).

#include "app/help_view.h"
#include "store/map_text.h"

#include <string>
#include <string_view>

// The file of module `name` ("horolan-help" -> <module directory>/horolan-help.so).
std::string ProgramModulePath(const char* name);

// The address of `function` in module `name`; null when the module or the function cannot be
// loaded, with the loader's explanation in `reason`.
void* ProgramModuleFunction(const char* name, const char* function, std::string& reason);

// The modules' functions, typed; null as ProgramModuleFunction, with the reason.
CreateHelpViewFunction HelpViewCreator(std::string& reason);
MapTextFromUtf8Function MapTextConverter(std::string& reason);

// The UTF-8 text of a map through the module horolan-maptext, for the map import. A module that
// cannot be loaded throws FileError("load_module", the module's file, why), so that the import
// fails before the node file is touched.
std::string MapTextFromUtf8ThroughModule(std::string_view utf8);
