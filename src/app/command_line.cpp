/*
 * Decides what a start asks for and, in a separate pass, parses the monitoring options.
 * StartRequestOf recognises options without looking at their values; StatusOptionsOf walks the
 * arguments again and stores the values or the first error. Both rely on kValueOptions, so an
 * option added to that table is parsed and also stops a command line from counting as an
 * unattended run. The help and version texts are returned as strings, and printing them is left to
 * the caller.
 */
#include "app/command_line.h"

#include "store/program_directory.h"
#include "version.h"

#include <string_view>

namespace {

bool IsHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

bool IsVersion(std::string_view arg) {
    return arg == "--version" || arg == "-V";
}

// The options that take a value, as a separate argument or after "=" (long forms).
struct ValueOption {
    std::string_view shortName;
    std::string_view longName;
    // A pointer to member lets one loop store each option's value in its own string of
    // StatusOptions.
    std::string StatusOptions::*field;
};

const ValueOption kValueOptions[] = {
    {"-w", "--warning", &StatusOptions::warning},
    {"-c", "--critical", &StatusOptions::critical},
    {"-d", "--data", &StatusOptions::dataDirectory},
};

// substr shortens its length to what is there, so a text shorter than start compares unequal.
bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// Compared exactly: an argument that is none of these keeps meaning the unattended run.
bool IsProgramOption(std::string_view arg) {
    if (IsHelp(arg) || IsVersion(arg) || arg == "--status") return true;
    // The "=" belongs to the compared prefix: "--data=x" matches but "--database" does not. Short
    // forms take no "=", so "-w=5" is not an option.
    for (const ValueOption& option : kValueOptions)
        if (arg == option.shortName || arg == option.longName || StartsWith(arg, std::string(option.longName) + "="))
            return true;
    return false;
}

}  // namespace

StartRequest StartRequestOf(int argc, const char* const* argv) {
    if (argc < 2) return StartRequest::Window;
    bool options = false;
    bool help = false;
    // The scan comes before the first argument is judged because --status wins from any position:
    // "--help --status" gives Status.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--status") return StartRequest::Status;
        options = options || IsProgramOption(arg);
        help = help || IsHelp(arg);
    }
    const std::string_view first = argv[1];
    if (IsHelp(first)) return StartRequest::Usage;
    if (IsVersion(first)) return StartRequest::Version;
    // From here the first argument is neither help nor version: "start_task" gives Unattended,
    // "start_task -h" gives Usage, and "-w 5" gives BadOptions.
    if (!options) return StartRequest::Unattended;
    return help ? StartRequest::Usage : StartRequest::BadOptions;
}

StatusOptions StatusOptionsOf(int argc, const char* const* argv) {
    StatusOptions options;
    // Parsing ends at the first error, so the message names the first wrong argument; values
    // stored before it stay in the result.
    for (int i = 1; i < argc && options.error.empty(); ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--status") continue;
        bool known = false;
        for (const ValueOption& option : kValueOptions) {
            const std::string withValue = std::string(option.longName) + "=";
            if (StartsWith(arg, withValue)) {
                // An empty value is no error: "--data=" leaves the field as if the option had not
                // been given. A repeated option overwrites the earlier value.
                options.*option.field = std::string(arg.substr(withValue.size()));
            } else if (arg == option.shortName || arg == option.longName) {
                if (i + 1 >= argc) {
                    options.error = "после " + std::string(arg) + " нет значения";
                    break;
                }
                // The next argument becomes the value whatever it looks like, and the increment
                // keeps the outer loop from reading it again as an option.
                options.*option.field = argv[++i];
            } else {
                continue;
            }
            known = true;
            break;
        }
        // known is also false after a missing value; testing error as well keeps that more exact
        // message from being replaced.
        if (!known && options.error.empty()) options.error = "неизвестный аргумент «" + std::string(arg) + "»";
    }
    return options;
}

// The return is a single expression, and each preprocessor branch supplies its last literal and
// the semicolon, so a closing line meant for both platforms has to be added before the #ifdef or
// in both branches.
std::string UsageText() {
    return "Использование: horolan\n"
           "       horolan start_task\n"
           "       horolan --status [-w ДИАПАЗОН] [-c ДИАПАЗОН] [--data ПАПКА]\n"
           "       horolan --help | -h | --version | -V\n"
           "\n"
           "Horolan сверяет часы сетевых контроллеров (узлов) с часами этого компьютера и\n"
           "устанавливает их по его часам через HTTP API узлов.\n"
           "\n"
           "Без аргументов открывается окно программы. С любым другим аргументом (ежедневная\n"
           "задача передаёт start_task) программа синхронизирует все узлы списка и завершается;\n"
           "без дисплея она пишет журнал в стандартный вывод. Код завершения 0, если время\n"
           "установлено на каждом узле, иначе 1. Командная строка с любым из параметров ниже\n"
           "никогда не синхронизирует узлы.\n"
           "\n"
           "  -h, --help     показать эту справку и завершиться\n"
           "  -V, --version  показать версию и завершиться\n"
           "  --status       проверка для системы мониторинга: одна строка по истории запусков\n"
           "                 (OK, WARNING, CRITICAL, UNKNOWN) и код завершения 0, 1, 2 или 3;\n"
           "                 узлы не опрашиваются\n"
           "  -w, --warning ДИАПАЗОН   WARNING, когда число узлов, на которых последний\n"
           "                 автоматический запуск не установил время, вне диапазона (по умолчанию 0)\n"
           "  -c, --critical ДИАПАЗОН  CRITICAL, когда возраст в секундах последнего\n"
           "                 автоматического запуска, установившего время на всех узлах, вне\n"
           "                 диапазона (по умолчанию два интервала ежедневной задачи, без неё 172800)\n"
           "  -d, --data ПАПКА         папка с историей запусков history.db и настройками\n"
           "                 config.ini (по умолчанию папка этого пользователя, ниже)\n"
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

// Starting from a std::string makes each + join text.
std::string VersionText() {
    return std::string("Horolan ") + kVersion + "\n";
}
