#include "app/program_module.h"

#include "gui/record_text.h"
#include "store/program_directory.h"

#include <wx/dynlib.h>
#include <wx/log.h>

#include <map>

namespace {

// Keeps the last message the loader logs, instead of letting it pop up a message box: the
// callers report a failure in their own words.
class LoaderMessages : public wxLog {
public:
    LoaderMessages() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LoaderMessages() override { wxLog::SetActiveTarget(previous_); }
    LoaderMessages(const LoaderMessages&) = delete;
    LoaderMessages& operator=(const LoaderMessages&) = delete;

    std::string Last() const { return last_.empty() ? "unknown error" : last_; }

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override { last_ = ToPath(message); }

private:
    wxLog* previous_;
    std::string last_;
};

}  // namespace

std::string ProgramModulePath(const char* name) {
    return JoinPath(ModuleDirectory(), ToPath(wxDynamicLibrary::CanonicalizeName(name, wxDL_MODULE)));
}

void* ProgramModuleFunction(const char* name, const char* function, std::string& reason) {
    // Never destroyed, so a module is never unloaded: at exit that would pull the web view's
    // code from under the threads it started, which then crash the ending process.
    static auto& loaded = *new std::map<std::string, wxDynamicLibrary>;
    wxDynamicLibrary& module = loaded[name];
    LoaderMessages messages;
    if (!module.IsLoaded() && !module.Load(FromPath(ProgramModulePath(name)), wxDL_NOW)) {
        reason = messages.Last();
        return nullptr;
    }
    void* address = module.GetSymbol(function);
    if (!address) reason = messages.Last();
    return address;
}
