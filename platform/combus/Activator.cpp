#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "platform/com/IgnoreFailure.h"
#include "platform/combus/ComBus.h"
#include "platform/combus/RemoteObject.h"
#include "platform/combus/Transport.h"
#include "platform/text/AsciiText.h"

namespace kavo::combus {

namespace {

QString BusName(const com::GUID& clsid) {
    return QString::fromStdString(ClassBusName(clsid));
}

// Starts `program -Embedding` detached from this process: its standard streams on /dev/null, no
// other descriptor of ours open in it, in a session of its own, and not a child of ours (so no
// caller's pipe waits for the server's end and no zombie is left). False when the program could
// not be run.
bool StartServerProgram(const std::string& program) {
    std::string path = program;
    std::string embedding = "-Embedding";
    char* const argv[] = {path.data(), embedding.data(), nullptr};
    // The highest descriptor to mark, worked out before the fork (for kernels without
    // close_range).
    rlimit files{};
    const int highest = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                            ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                            : 1 << 16;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on: the parent has other threads.
        if (::fork() != 0) {
            ::_exit(0);
        }
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // Everything else closes at the exec; the report pipe tells the parent of a failure.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 3; fd < highest; ++fd) {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        }
        ::execv(path.c_str(), argv);
        const int error = errno;
        IgnoreFailure(::write(report[1], &error, sizeof error),
                      "without the report the parent sees the exit status alone");
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == 0;
}

// Asks the class's server for the object; the reply's references are the server's.
com::HRESULT Request(Transport& transport, const QString& name,
                     const com::LocalServerRequest& request, com::ComPtr<com::IUnknown>* object) {
    QByteArray reply;
    QString owner;
    const com::HRESULT sent =
        transport.Call(name, request.classObject ? "GetClassObject" : "CreateInstance",
                       WireWriter().Guid(request.clsid).Guid(request.iid).Take(), &reply, &owner);
    if (com::FAILED(sent)) {
        return sent;
    }
    const ObjectCodec codec = transport.CodecFor(owner);
    WireReader in(reply, &codec);
    const com::HRESULT hr = in.Int();
    if (!in.Ok()) {
        return RPC_E_INVALID_DATA;
    }
    if (com::FAILED(hr)) {
        return hr;
    }
    *object = in.Object();
    return in.Ok() && *object ? hr : RPC_E_INVALID_DATA;
}

com::HRESULT Activate(const com::LocalServerRequest& request, void** out,
                      const ActivatorOptions& options) {
    *out = nullptr;
    Transport* transport = Transport::Get();
    if (!transport) {
        return CO_E_NO_SESSION_BUS;
    }
    const QString name = BusName(request.clsid);
    com::ComPtr<com::IUnknown> object;
    com::HRESULT hr = com::S_OK;
    // A server found ending (it has given up the class, or leaves while asked) is replaced by a
    // new one, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!transport->Link().NameHasOwner(name)) {
            const std::string program = LocalServerProgram(request.serverCommand);
            if (program.empty() || !StartServerProgram(program)) {
                return com::CO_E_SERVER_EXEC_FAILURE;
            }
            if (!transport->Link().WaitForName(name, options.startTimeoutMs)) {
                return com::CO_E_SERVER_EXEC_FAILURE;
            }
        }
        hr = Request(*transport, name, request, std::addressof(object));
        if (hr != RPC_E_DISCONNECTED && hr != com::CLASS_E_CLASSNOTAVAILABLE) {
            break;
        }
    }
    if (com::FAILED(hr)) {
        return hr;
    }
    void* proxy = nullptr;
    if (object->QueryInterface(RemoteObject::kProxyIid, &proxy) == com::S_OK && proxy) {
        static_cast<RemoteObject*>(proxy)->KnownAnswer(request.iid, true);
        static_cast<RemoteObject*>(proxy)->Release();
    }
    return object->QueryInterface(request.iid, out);
}

}  // namespace

std::string ClassBusName(const com::GUID& clsid) {
    std::string name = "org.kavo.Com.C";
    for (char c : com::GuidToString(clsid)) {
        if (c != '{' && c != '}' && c != '-') {
            name.push_back(c);
        }
    }
    return name;
}

std::string LocalServerProgram(const std::string& serverCommand) {
    const std::string command(text::TrimAscii(serverCommand));
    if (command.empty()) {
        return {};
    }
    if (command.front() == '"') {
        const std::size_t end = command.find('"', 1);
        return end == std::string::npos ? std::string() : command.substr(1, end - 1);
    }
    return command;
}

void InstallLocalServerActivator(ActivatorOptions options) {
    Transport::Get();  // made now, on the thread that installs the activator
    com::SetLocalServerActivator([options](const com::LocalServerRequest& request, void** out) {
        return Activate(request, out, options);
    });
}

void SetCallTimeout(int milliseconds) {
    if (Transport* transport = Transport::Get()) {
        transport->SetCallTimeout(milliseconds);
    }
}

void SetEventLimits(const EventLimits& limits) {
    if (Transport* transport = Transport::Get()) {
        transport->SetEventLimits(limits);
    }
}

bool HaveSessionBus() {
    return Transport::Get() != nullptr;
}

TableStats ObjectTableStats() {
    Transport* transport = Transport::Get();
    return transport ? transport->Stats() : TableStats{};
}

}  // namespace kavo::combus
