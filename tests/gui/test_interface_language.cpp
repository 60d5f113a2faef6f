// The words on the buttons the toolkit draws for the program, read from what GTK shows: the
// progress dialog's and a question's buttons are Russian under any locale; the platform's own
// file chooser speaks the user's language. The test runs under a Russian locale and under "C".

#include "app/main_frame.h"
#include "store/node_file.h"
#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/progdlg.h>

#include <cstdlib>
#include <string>

namespace {

// The text a button shows (GTK's label inside it, without the mnemonic mark).
std::string ShownText(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    std::string text;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child && text.empty(); child = child->next)
            text = ShownText(GTK_WIDGET(child->data));
        g_list_free(children);
    }
    return text;
}

// GTK's own words for a stock label in the user's language, as its file chooser shows them.
std::string PlatformWords(const char* stockLabel) {
    std::string text = g_dpgettext2("gtk30", "Stock label", stockLabel);
    const std::size_t mark = text.find('_');
    if (mark != std::string::npos) text.erase(mark, 1);
    return text;
}

// Reads the buttons of the first shown GTK dialog of a type, once it is on the screen, and
// answers it with Cancel: the modal dialogs of the program run GTK's own loop.
class ShownDialogReader {
public:
    explicit ShownDialogReader(GType type) : type_(type), source_(g_timeout_add(50, &ShownDialogReader::Poll, this)) {}
    // A dialog that never came leaves no time-out behind to poll a reader that is gone.
    ~ShownDialogReader() {
        if (source_ != 0) g_source_remove(source_);
    }
    ShownDialogReader(const ShownDialogReader&) = delete;
    ShownDialogReader& operator=(const ShownDialogReader&) = delete;

    std::string ok, cancel;

private:
    static gboolean Poll(gpointer self) {
        auto* reader = static_cast<ShownDialogReader*>(self);
        GList* windows = gtk_window_list_toplevels();
        GtkDialog* dialog = nullptr;
        for (GList* window = windows; window; window = window->next) {
            if (G_TYPE_CHECK_INSTANCE_TYPE(window->data, reader->type_) && gtk_widget_get_mapped(GTK_WIDGET(window->data)))
                dialog = GTK_DIALOG(window->data);
        }
        g_list_free(windows);
        if (!dialog) return G_SOURCE_CONTINUE;
        for (auto [response, text] : {std::pair{GTK_RESPONSE_OK, &reader->ok}, {GTK_RESPONSE_ACCEPT, &reader->ok},
                                      {GTK_RESPONSE_CANCEL, &reader->cancel}}) {
            if (GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response)) *text = ShownText(button);
        }
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
        reader->source_ = 0;
        return G_SOURCE_REMOVE;
    }

    GType type_;
    guint source_;
};

// Notes the cancel button's text of the progress dialog at the first event the dialog sees.
class ProgressButtonReader : public wxEventFilter {
public:
    ProgressButtonReader() { wxEvtHandler::AddFilter(this); }
    ~ProgressButtonReader() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override {
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        auto* dialog = window ? dynamic_cast<wxGenericProgressDialog*>(wxGetTopLevelParent(window)) : nullptr;
        auto* button = dialog ? wxDynamicCast(dialog->FindWindow(wxID_CANCEL), wxButton) : nullptr;
        if (button && cancel.empty()) cancel = ShownText(static_cast<GtkWidget*>(button->GetHandle()));
        return Event_Skip;
    }

    std::string cancel;
};

class InterfaceLanguageTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        OverrideProgramDirectory(dir.path());
    }
    void TearDown() override {
        if (frame) frame->Destroy();
        wxTheApp->ProcessIdle();
        OverrideProgramDirectory("");
    }
    void Open(const NodeList& list) {
        WriteNodeFile(NodeFilePath(), list);
        frame = new MainFrame();
        frame->Show(true);
        wxYield();
    }

    TempDir dir;
    MainFrame* frame = nullptr;
    wxCommandEvent command;
};

TEST_F(InterfaceLanguageTest, ProgressDialogAndQuestionButtonsAreRussian) {
    NodeList list;
    list.groups = {{"G", {{"127.0.0.1:1", "a", "admin", "", "", "", ""}}}};
    Open(list);

    ProgressButtonReader progress;
    frame->OnCheck(command);
    EXPECT_EQ(progress.cancel, "Отмена");

    ShownDialogReader question(GTK_TYPE_MESSAGE_DIALOG);
    frame->OnResetSettings(command);
    EXPECT_EQ(question.ok, "ОК");
    EXPECT_EQ(question.cancel, "Отмена");
}

TEST_F(InterfaceLanguageTest, FileChooserSpeaksTheUsersLanguage) {
    Open(NodeList());
    ShownDialogReader chooser(GTK_TYPE_FILE_CHOOSER_DIALOG);
    frame->OnImportMap(command);
    EXPECT_EQ(chooser.ok, PlatformWords("_Open"));
    EXPECT_EQ(chooser.cancel, PlatformWords("_Cancel"));
}

}  // namespace
