#pragma once

#include <wx/app.h>

#include <optional>

class App : public wxApp {
public:
    bool OnInit() override;

    // Exit status of an unattended run (0 when every tried board was set), empty otherwise.
    static std::optional<int> unattendedStatus;
};
