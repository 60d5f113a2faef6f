#include "app/command_line.h"

#include "store/program_directory.h"
#include "version.h"

#include <string_view>

StartRequest StartRequestOf(int argc, const char* const* argv) {
    if (argc < 2) return StartRequest::Window;
    // Compared exactly: whatever else the first argument says keeps meaning the unattended run.
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") return StartRequest::Usage;
    if (first == "--version" || first == "-V") return StartRequest::Version;
    return StartRequest::Unattended;
}

std::string UsageText() {
    return "Использование: horolan\n"
           "       horolan start_task\n"
           "       horolan --help | -h | --version | -V\n"
           "\n"
           "Horolan сверяет часы сетевых контроллеров (узлов) с часами этого компьютера и\n"
           "устанавливает их по его часам через HTTP API узлов.\n"
           "\n"
           "Без аргументов открывается окно программы. С любым другим аргументом (ежедневная\n"
           "задача передаёт start_task) программа синхронизирует все узлы списка и завершается;\n"
           "без дисплея она пишет журнал в стандартный вывод. Код завершения 0, если время\n"
           "установлено на каждом узле, иначе 1.\n"
           "\n"
           "  -h, --help     показать эту справку и завершиться\n"
           "  -V, --version  показать версию и завершиться\n"
           "\n"
           "Файлы программы (список узлов data.ini, настройки config.ini, история запусков\n"
           "history.db): " +
           ThisProgramFiles().dataDirectory +
           "\n"
#ifdef _WIN32
           "Подробнее: меню программы «Помощь», «Справка».\n";
#else
           "Подробнее: man horolan, меню программы «Помощь», «Справка».\n";
#endif
}

std::string VersionText() {
    return std::string("Horolan ") + kVersion + "\n";
}
