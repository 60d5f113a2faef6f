// The Windows tests run under Wine and talk to the Linux build's simulator: Wine starts a Linux
// program as a process of the host, in the current folder given, with its standard output on a
// file handle. Wine gives no handle to such a process, so it is ended through its control
// server's POST /sim/quit.
#include "support/simulator_process.h"

// curl's header brings the socket header, which must come before windows.h.
#include <curl/curl.h>

#include "store/windows_text.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

struct SimulatorProcess::Running {
    std::string control;
};

namespace {

std::string ReadAll(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    return text;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

SimulatorProcess::SimulatorProcess(const std::string& simulator, const std::string& directory)
    : running_(std::make_unique<Running>()) {
    using windows_text::Utf8ToWide;
    const std::wstring outputPath = Utf8ToWide(directory) + L"\\announcement.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + directory);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The site file is named relative to the folder, which the Linux program sees as its own.
    std::wstring commandLine = L"\"" + Utf8ToWide(simulator) + L"\" --site site.json";
    PROCESS_INFORMATION process{};
    const std::wstring folder = Utf8ToWide(directory);
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
    CloseHandle(output);
    if (!started)
        throw std::runtime_error("board simulator did not start: " +
                                 windows_text::SystemMessage(GetLastError()));
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((announcement_ = ReadAll(outputPath)).find("ready\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("board simulator did not start: " + announcement_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The line "control <ip:port>" (a board may be named "control" too: "board control ...").
    std::istringstream lines(announcement_);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 8, "control ") == 0) running_->control = line.substr(8);
    }
}

SimulatorProcess::~SimulatorProcess() {
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return;
    const std::string url = "http://" + running_->control + "/sim/quit";
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_perform(handle.get());
}
