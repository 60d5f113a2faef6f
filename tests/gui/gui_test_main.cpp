// Runs GoogleTest inside a live wxApp under Xvfb. A toolkit assertion fails the current test
// instead of aborting the process.

#include "app/interface_language.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <string>

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

class TestApp : public wxApp {
public:
    bool OnInit() override {
        UseInterfaceLanguage();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new TestApp);
    wxEntryStart(argc, argv);
    if (!wxTheApp->CallOnInit()) return 1;
    wxSetAssertHandler(FailOnAssert);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
