#pragma once
// The daily task "Set Time" that starts the program with "start_task". Failures are reported
// only as short texts on standard output.

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kScheduledTaskName = "Set Time";

// Registers the task (replacing an earlier one) at `startTime` ("%H:%M:%S") every `dayInterval`
// days counted from today.
void CreateScheduledTask(std::string startTime, std::int32_t dayInterval);
// Why the registration failed, in a few plain Russian words (UTF-8), from what it wrote to
// standard output (its short failure texts); empty when it wrote nothing.
std::string ScheduledTaskFailureReason(const std::string& output);
// Registers the task as CreateScheduledTask, keeping what it writes to standard output: the log
// lines (Windows-1251, each with its line end) of a failure, its short texts and then a plain
// line that says what they mean; empty when the task was registered.
std::string RegisterScheduledTask(std::string startTime, std::int32_t dayInterval);
// Deletes the task; a missing task is no error.
void DeleteScheduledTask();
// True exactly when a task named "Set Time" (case-sensitive) is registered.
bool IsScheduledTaskRegistered();

// When the registered task starts: "HH:MM:SS" and every how many days.
struct TaskSchedule {
    std::string startTime;
    std::int32_t dayInterval = 1;
};
// The registered task's schedule; empty when no task is registered or it cannot be read.
std::optional<TaskSchedule> RegisteredTaskSchedule();
