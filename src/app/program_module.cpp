#include "app/program_module.h"

namespace {

// The one place where a module's address becomes the function it exports.
template <typename Function>
Function TypedModuleFunction(const char* name, const char* function, std::string& reason) {
    return reinterpret_cast<Function>(ProgramModuleFunction(name, function, reason));
}

}  // namespace

CreateHelpViewFunction HelpViewCreator(std::string& reason) {
    return TypedModuleFunction<CreateHelpViewFunction>(kHelpModuleName, kCreateHelpViewSymbol, reason);
}

MapTextFromUtf8Function MapTextConverter(std::string& reason) {
    return TypedModuleFunction<MapTextFromUtf8Function>(kMapTextModuleName, kMapTextFunctionName, reason);
}
