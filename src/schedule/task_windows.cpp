// The daily task in the Windows Task Scheduler 2.0, through COM.
#ifdef _WIN32

#include "schedule/scheduled_task.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include <ctime>
#include <cwchar>
#include <iostream>
#include <string>

namespace {

// Registers, deletes and looks up the daily task through the Task Scheduler's COM interfaces. The
// public functions that reach the scheduler follow one path: a ComSession, the security setup,
// then OpenRootFolder, which yields the service and the root folder for the real work. Small owner
// classes release interfaces, strings and variants on each early return. Registration and deletion
// report a failed opening step as a bare number on standard output, which
// ScheduledTaskFailureReason turns into words, while the two lookups stay silent and answer false
// or empty.
const wchar_t kTaskNameW[] = L"Set Time";

// Releases the interface when it goes; declared after the ComSession so that it goes first.
template <class T>
class ComRef {
public:
    ComRef() = default;
    // A copy would hold the same pointer without an AddRef, and the interface would be released
    // twice.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (pointer_) pointer_->Release();
    }
    // Hands the empty slot to a call that fills it. An interface already held is not released
    // first, so fill each ComRef only once.
    T** Out() { return &pointer_; }
    void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }
    T* operator->() const { return pointer_; }
    T* Get() const { return pointer_; }

private:
    T* pointer_ = nullptr;
};

// Owns one BSTR. A temporary Bstr in an argument list lives until the whole call expression ends,
// so the callee sees a valid string.
class Bstr {
public:
    explicit Bstr(const wchar_t* text) : text_(SysAllocString(text)) {}
    explicit Bstr(const std::wstring& text) : text_(SysAllocString(text.c_str())) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(text_); }
    operator BSTR() const { return text_; }

private:
    BSTR text_;
};

// Owns one VARIANT, which starts as VT_EMPTY. Get returns a reference, so the object must outlive
// the call that uses it.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&value_); }
    void SetEmptyString() {
        // Frees an earlier string before the type tag is overwritten; afterwards VariantClear
        // could no longer tell that there was one.
        VariantClear(&value_);
        value_.vt = VT_BSTR;
        value_.bstrVal = SysAllocString(L"");
    }
    void SetInt(LONG number) {
        VariantClear(&value_);
        value_.vt = VT_I4;
        value_.lVal = number;
    }
    const VARIANT& Get() const { return value_; }

private:
    VARIANT value_;
};

// CoInitialize on the calling thread, balanced by exactly one CoUninitialize when it succeeded.
class ComSession {
public:
    ComSession() : result_(CoInitialize(nullptr)) {}
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;
    ~ComSession() {
        // S_FALSE, for a thread where COM was already initialized, also counts as success and
        // needs its own CoUninitialize. A failed call must not be balanced, or it would undo
        // someone else's initialization.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

// Its result is ignored: it fails once the process's COM security is set up, and that is fine.
void InitializeSecurity() {
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, 0, nullptr);
}

// Names the opening step that failed, or Done when both interfaces are ready to use.
enum class OpenStep { Done, CreateInstance, Connect, GetFolder };

// Opening steps 3 to 5: the service, connected to the local machine as the current user, and
// its root folder.
OpenStep OpenRootFolder(ComRef<ITaskService>& service, ComRef<ITaskFolder>& folder) {
    if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                service.OutVoid())))
        return OpenStep::CreateInstance;
    Variant server, user, domain, password;
    if (FAILED(service->Connect(server.Get(), user.Get(), domain.Get(), password.Get())))
        return OpenStep::Connect;
    if (FAILED(service->GetFolder(Bstr(L"\\"), folder.Out()))) return OpenStep::GetFolder;
    return OpenStep::Done;
}

// The failure texts of the opening steps, shared by the registration and the deletion.
bool ReportOpenFailure(OpenStep step) {
    // The result true tells the caller to stop. The digits go out without a line end because
    // ScheduledTaskFailureReason compares the whole text with them.
    switch (step) {
    case OpenStep::Done: return false;
    case OpenStep::CreateInstance: std::cout << "3"; break;
    case OpenStep::Connect: std::cout << "4"; break;
    case OpenStep::GetFolder: std::cout << "5"; break;
    }
    return true;
}

// Gets the program's full path, growing the buffer until it fits. A returned length equal to the
// buffer size means the path was cut, so the size doubles from 260 to 520, 1040 and so on. After a
// try with 33280 characters it gives up.
bool ExecutablePathW(std::wstring& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return false;
        if (length < buffer.size()) {
            buffer.resize(length);
            path = buffer;
            return true;
        }
        if (buffer.size() >= 32768) return false;
        buffer.resize(buffer.size() * 2);
    }
}

// The local date of the call, "T", and the start time as given: read as local time.
std::wstring StartBoundary(const std::string& startTime) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%dT", &local);
    // "2026-12-17T" and "06:15:00" give "2026-12-17T06:15:00", the form RegisteredTaskSchedule
    // takes apart again.
    const std::string narrow = date + startTime;
    // With length -1 the count includes the terminating null: 19 characters give 20. The resize
    // below drops that null from the string.
    const int size = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));
    return wide;
}

}  // namespace

void CreateScheduledTask(std::string startTime, std::int32_t dayInterval) {
    // The trigger's interval is a 16-bit count of at least one day.
    if (dayInterval < 1 || dayInterval > 32767) {
        std::cout << "Task creation failed!\n";
        return;
    }
    ComSession com;
    if (FAILED(com.Result())) {
        // A failed HRESULT is negative as a signed number, for example -2147417850 when the thread
        // already uses another threading model. It therefore cannot be mistaken for the step
        // numbers "3" to "9".
        std::cout << static_cast<long>(com.Result());
        return;
    }
    InitializeSecurity();
    std::wstring executable;
    if (!ExecutablePathW(executable)) {
        std::cout << "Task creation failed!\n";
        return;
    }
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    if (ReportOpenFailure(OpenRootFolder(service, folder))) return;

    // The result is ignored because on a first registration there is no task to delete.
    folder->DeleteTask(Bstr(kTaskNameW), 0);

    ComRef<ITaskDefinition> task;
    if (FAILED(service->NewTask(0, task.Out()))) {
        std::cout << "6";
        return;
    }
    ComRef<IRegistrationInfo> registration;
    if (FAILED(task->get_RegistrationInfo(registration.Out()))) {
        std::cout << "7";
        return;
    }
    if (FAILED(registration->put_Author(Bstr(L"Norvane")))) {
        std::cout << "8";
        return;
    }

    ComRef<ITriggerCollection> triggers;
    if (FAILED(task->get_Triggers(triggers.Out()))) {
        std::cout << "9";
        return;
    }
    ComRef<ITrigger> trigger;
    if (FAILED(triggers->Create(TASK_TRIGGER_DAILY, trigger.Out()))) return;
    ComRef<IDailyTrigger> daily;
    // The day interval belongs to IDailyTrigger; the general ITrigger that Create returns does not
    // offer it.
    if (FAILED(trigger->QueryInterface(IID_IDailyTrigger, daily.OutVoid()))) return;
    daily->put_Id(Bstr(L"Trigger1"));
    daily->put_StartBoundary(Bstr(StartBoundary(startTime)));
    // The range check at the top keeps this cast from changing the number.
    if (FAILED(daily->put_DaysInterval(static_cast<short>(dayInterval)))) return;

    ComRef<IActionCollection> actions;
    if (FAILED(task->get_Actions(actions.Out()))) return;
    ComRef<IAction> action;
    if (FAILED(actions->Create(TASK_ACTION_EXEC, action.Out()))) return;
    ComRef<IExecAction> exec;
    // As with the trigger, path and arguments exist only on the specific interface.
    if (FAILED(action->QueryInterface(IID_IExecAction, exec.OutVoid()))) return;
    if (FAILED(exec->put_Path(Bstr(executable)))) return;
    // The argument makes the scheduled start differ from a start by hand.
    if (FAILED(exec->put_Arguments(Bstr(L"start_task")))) return;

    Variant userId, password, securityDescriptor;
    userId.SetEmptyString();
    password.SetEmptyString();
    securityDescriptor.SetEmptyString();
    ComRef<IRegisteredTask> registered;
    // Nothing set on the definition takes effect before this call. The create-or-update flag lets
    // it succeed even if a task of this name is still there.
    if (FAILED(folder->RegisterTaskDefinition(Bstr(kTaskNameW), task.Get(), TASK_CREATE_OR_UPDATE,
                                              userId.Get(), password.Get(), TASK_LOGON_NONE,
                                              securityDescriptor.Get(), registered.Out())))
        std::cout << "Task creation failed!\n";
}

std::string ScheduledTaskFailureReason(const std::string& output) {
    if (output.empty()) return "";
    if (output == "3") return "не удалось создать объект Планировщика заданий";
    if (output == "4") return "нет связи со службой Планировщика заданий";
    if (output == "5") return "нет доступа к корневой папке Планировщика заданий";
    if (output == "6" || output == "7" || output == "8" || output == "9")
        return "Планировщик заданий не дал составить описание задачи";
    // Must come after the single digits, which would match this test too. What is left here is the
    // HRESULT printed when COM could not be initialized.
    if (output.find_first_not_of("-0123456789") == std::string::npos)
        return "не удалось подготовить COM для Планировщика заданий";
    return "Планировщик заданий не принял задачу или время запуска неверно";
}

void DeleteScheduledTask() {
    ComSession com;
    if (FAILED(com.Result())) {
        std::cout << static_cast<long>(com.Result());
        return;
    }
    InitializeSecurity();
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    if (ReportOpenFailure(OpenRootFolder(service, folder))) return;
    // The result is dropped, so deleting a missing task stays silent.
    folder->DeleteTask(Bstr(kTaskNameW), 0);
}

std::optional<TaskSchedule> RegisteredTaskSchedule() {
    ComSession com;
    if (FAILED(com.Result())) return std::nullopt;
    InitializeSecurity();
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    if (OpenRootFolder(service, folder) != OpenStep::Done) return std::nullopt;
    ComRef<IRegisteredTask> task;
    if (FAILED(folder->GetTask(Bstr(kTaskNameW), task.Out()))) return std::nullopt;
    ComRef<ITaskDefinition> definition;
    if (FAILED(task->get_Definition(definition.Out()))) return std::nullopt;
    ComRef<ITriggerCollection> triggers;
    if (FAILED(definition->get_Triggers(triggers.Out()))) return std::nullopt;
    ComRef<ITrigger> trigger;
    // The scheduler's collections count from 1, and CreateScheduledTask adds a single trigger.
    if (FAILED(triggers->get_Item(1, trigger.Out()))) return std::nullopt;
    ComRef<IDailyTrigger> daily;
    // Fails for a trigger that is not daily, and the schedule then counts as unreadable.
    if (FAILED(trigger->QueryInterface(IID_IDailyTrigger, daily.OutVoid()))) return std::nullopt;
    short days = 0;
    BSTR start = nullptr;
    if (FAILED(daily->get_DaysInterval(&days)) || FAILED(daily->get_StartBoundary(&start)) || !start)
        return std::nullopt;
    // "2026-12-17T06:15:00", perhaps with a zone after it: the time is the 8 characters after "T".
    std::optional<TaskSchedule> schedule;
    // Copied first, so that the BSTR can be freed before the checks below.
    const std::wstring boundary(start, SysStringLen(start));
    SysFreeString(start);
    const std::size_t at = boundary.find(L'T');
    // Position of "T" plus 9 covers the "T" and the 8 characters after it. In
    // "2026-12-17T06:15:00" the "T" is at 10 and the size is 19, which just suffices; substr(11,
    // 8) gives "06:15:00".
    if (at != std::wstring::npos && boundary.size() >= at + 9 && days >= 1) {
        const std::wstring time = boundary.substr(at + 1, 8);
        // Narrowing character by character keeps digits and colons as they are.
        schedule = TaskSchedule{std::string(time.begin(), time.end()), days};
    }
    return schedule;
}

// Walks the folder's list and compares names itself, which makes the match case-sensitive. A
// failure on the way to the list reads as not registered.
bool IsScheduledTaskRegistered() {
    ComSession com;
    if (FAILED(com.Result())) return false;
    InitializeSecurity();
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    if (OpenRootFolder(service, folder) != OpenStep::Done) return false;

    ComRef<IRegisteredTaskCollection> tasks;
    if (FAILED(folder->GetTasks(0, tasks.Out()))) return false;
    LONG count = 0;
    if (FAILED(tasks->get_Count(&count))) return false;
    // Indexes run from 1 to count inclusive.
    for (LONG i = 1; i <= count; ++i) {
        Variant index;
        index.SetInt(i);
        ComRef<IRegisteredTask> task;
        // A task that cannot be read is skipped, so it does not hide a match further on.
        if (FAILED(tasks->get_Item(index.Get(), task.Out()))) continue;
        BSTR name = nullptr;
        if (FAILED(task->get_Name(&name))) continue;
        // wcscmp stops at the first null, so the length is compared as well; a BSTR may hold nulls
        // inside.
        const bool match = name && SysStringLen(name) == wcslen(kTaskNameW) &&
                           wcscmp(name, kTaskNameW) == 0;
        // Freed before the return, since this name has no owner object.
        SysFreeString(name);
        if (match) return true;
    }
    return false;
}

#endif  // _WIN32
