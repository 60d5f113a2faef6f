#pragma once
// The crontab text of the daily task: a marker comment line naming the task, followed by the
// entry line. Pure text functions; task_cron.cpp reads and installs the crontab.

#include "schedule/scheduled_task.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The marker line (without line end) that makes the next line our task.
std::string CronTaskMarker();

struct CronTaskRequest {
    std::string executable;        // full path of the program to start
    std::string startTime;         // "HH:MM:SS"
    int dayInterval = 1;           // 1 to 32767
    std::string registrationDate;  // local date of the registration, "YYYY-MM-DD"
    // Variables to hand to the started program (name, value), in order.
    std::vector<std::pair<std::string, std::string>> environment;
};

// The entry line (without line end), or nothing when the request cannot be expressed: a bad
// start time, date or day interval, or a line end in a path or value.
std::optional<std::string> BuildCronEntry(const CronTaskRequest& request);

// DISPLAY and XAUTHORITY as set in this process (only those set), so that the started program
// can show its window, and XDG_CONFIG_HOME and XDG_DATA_HOME, which cron never sets, so that it
// finds the same password key and (in an installed copy) the same node file and history as the
// window does. The session bus of the notification is not among them: the entry finds the
// user's bus when it runs.
std::vector<std::pair<std::string, std::string>> CapturedSessionEnvironment();

// True when the crontab holds our marker line followed by an entry line.
bool HasCronTask(const std::string& crontab);
// The start time and day interval of our task's entry line, when the crontab holds one in the
// form BuildCronEntry writes.
std::optional<TaskSchedule> ReadCronTaskSchedule(const std::string& crontab);
// The crontab without our marker lines and their entry lines; every other byte kept in place.
std::string RemoveCronTask(const std::string& crontab);
// The crontab without any earlier task, with the marker and `entry` appended.
std::string AddCronTask(const std::string& crontab, const std::string& entry);
