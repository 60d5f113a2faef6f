#include "schedule/scheduled_task.h"

#include "store/cp1251.h"

#include <iostream>
#include <sstream>
#include <utility>

std::string RegisterScheduledTask(std::string startTime, std::int32_t dayInterval) {
    // The task code's short failure texts stay as they are, and a plain line says what they mean.
    std::ostringstream taskOutput;
    std::streambuf* before = std::cout.rdbuf(taskOutput.rdbuf());
    try {
        CreateScheduledTask(std::move(startTime), dayInterval);
    } catch (...) {
        std::cout.rdbuf(before);
        throw;
    }
    std::cout.rdbuf(before);
    const std::string failure = taskOutput.str();
    if (failure.empty()) return failure;
    return failure + (failure.back() == '\n' ? "" : "\n") + Cp1251("Ежедневная задача не зарегистрирована: ") +
           Utf8ToCp1251Replacing(ScheduledTaskFailureReason(failure)) + "\n";
}
