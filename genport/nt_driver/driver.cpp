// GenPort.sys for Windows: the simulated board as a kernel driver.
//
// The chip module installs this image as the kernel-driver service
// "GenPort" and opens its device \\.\GenPort, as it would the real port
// driver; each device I/O control request (genport/request.h) is served by
// the board model (genport_sim::Image over sim::Board), never by the
// processor's ports.
//
// The board is the built-in healthy one, or the board profile
// "GenPort.profile" beside the image when that file exists at start
// (docs/board-profiles.md); a changed profile is read again as the posix
// image does. A profile that cannot be read fails the start with error 13
// (the service control manager's answer to StartService); the reason goes
// to the kernel debugger and into the service key's value StartProblem.
#include <cstdint>
#include <string>

#include "kernel.h"

#include "genport/request.h"
#include "image.h"
#include "kernel_file.h"
#include "kernel_runtime.h"
#include "nt_paths.h"

namespace {

// A Windows error number as the status of a driver routine: the system
// gives the number itself back to whoever started the service.
constexpr NTSTATUS StatusOfError(std::int32_t error) {
    return static_cast<NTSTATUS>(0xC0070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

const wchar_t kDeviceName[] = L"\\Device\\GenPort";
const wchar_t kLinkName[] = L"\\DosDevices\\GenPort";
const wchar_t kImagePathValue[] = L"ImagePath";
const wchar_t kStartProblemValue[] = L"StartProblem";

// Dispatcher objects live in memory that is never paged out: the image's own.
KMUTEX g_lock;
genport_sim::Image *g_image = nullptr;
std::string *g_messages = nullptr;  // what the image said while it started, CRLF between lines

UNICODE_STRING Counted(const wchar_t *text) {
    UNICODE_STRING counted;
    RtlInitUnicodeString(&counted, text);
    return counted;
}

// The board model computes in floating point. 32-bit Windows leaves the
// processor's floating-point state to whoever uses it in the kernel; 64-bit
// Windows keeps it for every thread.
class FloatingPointScope {
public:
#if defined(__i386__)
    FloatingPointScope() : saved_(NT_SUCCESS(KeSaveFloatingPointState(&state_))) {}
    ~FloatingPointScope() {
        if (saved_) KeRestoreFloatingPointState(&state_);
    }
    bool usable() const { return saved_; }

private:
    KFLOATING_SAVE state_;
    bool saved_;
#else
    bool usable() const { return true; }
#endif
};

class Locked {
public:
    Locked() { KeWaitForSingleObject(&g_lock, Executive, KernelMode, FALSE, nullptr); }
    ~Locked() { KeReleaseMutex(&g_lock, FALSE); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// The service's own registry key (the driver's registry path).
class ServiceKey {
public:
    explicit ServiceKey(PUNICODE_STRING path) {
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, path, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE,
                                   nullptr, nullptr);
        status_ = ZwOpenKey(&key_, KEY_QUERY_VALUE | KEY_SET_VALUE, &attributes);
        if (!NT_SUCCESS(status_)) key_ = nullptr;
    }
    ~ServiceKey() {
        if (key_ != nullptr) ZwClose(key_);
    }
    ServiceKey(const ServiceKey &) = delete;
    ServiceKey &operator=(const ServiceKey &) = delete;

    NTSTATUS status() const { return status_; }

    // A text value (REG_SZ or REG_EXPAND_SZ, unexpanded) without its
    // terminating NULs.
    NTSTATUS Text(const wchar_t *name, std::wstring *text) const {
        UNICODE_STRING valueName = Counted(name);
        ULONG needed = 0;
        std::string buffer(sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 512, '\0');
        NTSTATUS status = ZwQueryValueKey(key_, &valueName, KeyValuePartialInformation,
                                          buffer.data(), static_cast<ULONG>(buffer.size()),
                                          &needed);
        if (status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) {
            buffer.assign(needed, '\0');
            status = ZwQueryValueKey(key_, &valueName, KeyValuePartialInformation, buffer.data(),
                                     static_cast<ULONG>(buffer.size()), &needed);
        }
        if (!NT_SUCCESS(status)) return status;
        const auto *value = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION *>(buffer.data());
        if (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ) return STATUS_OBJECT_TYPE_MISMATCH;
        text->assign(reinterpret_cast<const wchar_t *>(value->Data),
                     value->DataLength / sizeof(wchar_t));
        while (!text->empty() && text->back() == L'\0') text->pop_back();
        return STATUS_SUCCESS;
    }

    void SetText(const wchar_t *name, const std::wstring &text) const {
        UNICODE_STRING valueName = Counted(name);
        std::wstring data = text;
        data += L'\0';
        ZwSetValueKey(key_, &valueName, 0, REG_SZ, data.data(),
                      static_cast<ULONG>(data.size() * sizeof(wchar_t)));
    }

    void Remove(const wchar_t *name) const {
        UNICODE_STRING valueName = Counted(name);
        ZwDeleteValueKey(key_, &valueName);
    }

private:
    HANDLE key_ = nullptr;
    NTSTATUS status_;
};

// Milliseconds from the performance counter, which never goes back.
std::int64_t Milliseconds() {
    LARGE_INTEGER frequency;
    const LARGE_INTEGER count = KeQueryPerformanceCounter(&frequency);
    if (frequency.QuadPart <= 0) return 0;
    return count.QuadPart / frequency.QuadPart * 1000 +
           count.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart;
}

void Say(const std::string &line) {
    DbgPrintEx(DPFLTR_IHVDRIVER_ID, DPFLTR_ERROR_LEVEL, "%s\n", line.c_str());
    if (g_messages != nullptr) *g_messages += (g_messages->empty() ? "" : "\r\n") + line;
}

void Release(PDRIVER_OBJECT driver) {
    if (driver->DeviceObject != nullptr) {
        UNICODE_STRING link = Counted(kLinkName);
        IoDeleteSymbolicLink(&link);
        IoDeleteDevice(driver->DeviceObject);
    }
    if (g_image != nullptr) {
        g_image->Stop();
        delete g_image;
        g_image = nullptr;
    }
    delete g_messages;
    g_messages = nullptr;
    genport_nt::RunExitHandlers();
}

VOID NTAPI Unload(PDRIVER_OBJECT driver) { Release(driver); }

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS NTAPI OpenOrClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 0); }

bool KnownCode(ULONG code) {
    return code == GENPORT_READ_BYTE || code == GENPORT_READ_WORD || code == GENPORT_READ_DWORD ||
           code == GENPORT_WRITE_BYTE || code == GENPORT_WRITE_DWORD;
}

// One request: the input block is taken out of the system's buffer before
// the board answers, and the answer is put back only when the request
// succeeded, so a failed read leaves the caller's output block as it was.
NTSTATUS NTAPI Control(PDEVICE_OBJECT, PIRP irp) {
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    auto *buffer = static_cast<unsigned char *>(irp->AssociatedIrp.SystemBuffer);
    if (!KnownCode(code)) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);

    unsigned char input[8] = {};
    unsigned char output[4] = {};
    if (inputLength > sizeof input || outputLength > sizeof output ||
        (buffer == nullptr && (inputLength > 0 || outputLength > 0)))
        return Complete(irp, STATUS_INVALID_PARAMETER, 0);
    for (ULONG k = 0; k < inputLength; ++k) input[k] = buffer[k];

    std::uint32_t returned = 0;
    std::int32_t served = 0;
    {
        const Locked hold;
        const FloatingPointScope floatingPoint;
        if (floatingPoint.usable() && g_image != nullptr) {
            served = g_image->Request(code, inputLength > 0 ? input : nullptr, inputLength,
                                      outputLength > 0 ? output : nullptr, outputLength,
                                      &returned);
        }
    }
    if (served == 0 || returned > outputLength) return Complete(irp, STATUS_UNSUCCESSFUL, 0);
    for (std::uint32_t k = 0; k < returned; ++k) buffer[k] = output[k];
    return Complete(irp, STATUS_SUCCESS, returned);
}

// The board: the profile beside the image when there is one, else the
// built-in board. 0, or the Windows error number of a failed start.
std::int32_t StartBoard(const ServiceKey &key) {
    std::wstring imagePath;
    const NTSTATUS status = key.Text(kImagePathValue, &imagePath);
    if (!NT_SUCCESS(status)) {
        Say("GenPort.sys: the service key names no image path (" +
            genport_nt::StatusText(status) + "): the board profile beside it cannot be found");
        return 2;
    }
    const std::string profile =
        genport_nt::ProfileBesideImage(genport_nt::Utf8FromUtf16(imagePath));
    const FloatingPointScope floatingPoint;
    if (!floatingPoint.usable()) {
        Say("GenPort.sys: the processor's floating-point state cannot be saved");
        return 13;
    }
    return g_image->Start(genport_sim::StampOf(profile).exists ? profile : std::string());
}

NTSTATUS CreateDevice(PDRIVER_OBJECT driver) {
    UNICODE_STRING device = Counted(kDeviceName);
    UNICODE_STRING link = Counted(kLinkName);
    PDEVICE_OBJECT object = nullptr;
    NTSTATUS status = IoCreateDevice(driver, 0, &device, GENPORT_DEVICE_TYPE,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &object);
    if (!NT_SUCCESS(status)) return status;
    status = IoCreateSymbolicLink(&link, &device);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(object);
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    genport_nt::RunConstructors();
    KeInitializeMutex(&g_lock, 0);
    g_messages = new std::string;
    g_image = new genport_sim::Image(Milliseconds, Say);

    const ServiceKey key(registryPath);
    std::int32_t error = 0;
    if (!NT_SUCCESS(key.status())) {
        Say("GenPort.sys: the service key cannot be opened (" +
            genport_nt::StatusText(key.status()) + ")");
        error = 2;
    } else {
        error = StartBoard(key);
    }
    NTSTATUS status = error == 0 ? CreateDevice(driver) : StatusOfError(error);
    if (!NT_SUCCESS(status)) {
        if (error == 0) Say("GenPort.sys: the device cannot be made (" +
                            genport_nt::StatusText(status) + ")");
        if (NT_SUCCESS(key.status()))
            key.SetText(kStartProblemValue, genport_nt::Utf16FromUtf8(*g_messages));
        Release(driver);
        return status;
    }
    key.Remove(kStartProblemValue);
    delete g_messages;
    g_messages = nullptr;

    driver->MajorFunction[IRP_MJ_CREATE] = OpenOrClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = OpenOrClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = OpenOrClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
