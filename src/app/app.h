#pragma once

#include <wx/app.h>

#include <optional>

// Environment the toolkit reads when it starts; call before it initialises.
void PrepareToolkitEnvironment();

class App : public wxApp {
public:
    bool OnInit() override;

    // Exit status of an unattended run (0 when every tried board was set), empty otherwise.
    static std::optional<int> unattendedStatus;
};
