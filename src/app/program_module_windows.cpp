// On Windows the modules' functions are linked into the program. The libraries behind them are
// small there (Boost.Locale's own Windows back-end instead of ICU; the web view is the system's
// browser control, loaded when a view is created), and the toolkit is linked statically, so a
// module DLL would carry a second toolkit whose windows could not belong to the program's.
#include "app/program_module.h"

#include "app/help_view.h"
#include "store/map_text.h"
#include "store/program_directory.h"

#include <cstring>

namespace {

struct LinkedFunction {
    const char* module;
    const char* function;
    void* address;
};

const LinkedFunction kLinkedFunctions[] = {
    {kHelpModuleName, kCreateHelpViewSymbol, reinterpret_cast<void*>(&HorolanCreateHelpView)},
    {kMapTextModuleName, kMapTextFunctionName, reinterpret_cast<void*>(&HorolanMapTextFromUtf8)},
};

}  // namespace

std::string ProgramModulePath(const char*) {
    return ExecutablePath();
}

void* ProgramModuleFunction(const char* name, const char* function, std::string& reason) {
    for (const LinkedFunction& linked : kLinkedFunctions) {
        if (std::strcmp(linked.module, name) == 0 && std::strcmp(linked.function, function) == 0)
            return linked.address;
    }
    reason = std::string("the program has no function ") + function + " of module " + name;
    return nullptr;
}
