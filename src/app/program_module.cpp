/*
 * Turns the untyped addresses that ProgramModuleFunction finds into typed functions and converts
 * map text through one of them. A failed lookup is passed on as null with its reason, except in
 * the conversion, which throws it.
 */
#include "app/program_module.h"

#include "store/file_error.h"

namespace {

// The one place where a module's address becomes the function it exports.
template <typename Function>
Function TypedModuleFunction(const char* name, const char* function, std::string& reason) {
    // The cast is unchecked: Function must match the signature behind the symbol.
    return reinterpret_cast<Function>(ProgramModuleFunction(name, function, reason));
}

}  // namespace

CreateHelpViewFunction HelpViewCreator(std::string& reason) {
    return TypedModuleFunction<CreateHelpViewFunction>(kHelpModuleName, kCreateHelpViewSymbol, reason);
}

MapTextFromUtf8Function MapTextConverter(std::string& reason) {
    return TypedModuleFunction<MapTextFromUtf8Function>(kMapTextModuleName, kMapTextFunctionName, reason);
}

std::string MapTextFromUtf8ThroughModule(std::string_view utf8) {
    std::string reason;
    const MapTextFromUtf8Function convert = MapTextConverter(reason);
    if (!convert) throw FileError("load_module", ProgramModulePath(kMapTextModuleName), reason);
    std::string text;
    convert(utf8.data(), utf8.size(), &text);
    return text;
}
