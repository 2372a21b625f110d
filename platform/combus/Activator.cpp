#include <QProcess>
#include <QStringList>
#include <memory>

#include "platform/combus/ComBus.h"
#include "platform/combus/RemoteObject.h"
#include "platform/combus/Transport.h"

namespace kavo::combus {

namespace {

QString BusName(const com::GUID& clsid) {
    return QString::fromStdString(ClassBusName(clsid));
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
        if (!transport->NameHasOwner(name)) {
            const std::string program = LocalServerProgram(request.serverCommand);
            if (program.empty() || !QProcess::startDetached(QString::fromStdString(program),
                                                            {QStringLiteral("-Embedding")})) {
                return com::CO_E_SERVER_EXEC_FAILURE;
            }
            if (!transport->WaitForName(name, options.startTimeoutMs)) {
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
    std::string command = serverCommand;
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t')) {
        command.pop_back();
    }
    const std::size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return {};
    }
    command.erase(0, start);
    if (command.front() == '"') {
        const std::size_t end = command.find('"', 1);
        return end == std::string::npos ? std::string() : command.substr(1, end - 1);
    }
    return command;
}

void InstallLocalServerActivator(ActivatorOptions options) {
    (void)Transport::Get();
    com::SetLocalServerActivator([options](const com::LocalServerRequest& request, void** out) {
        return Activate(request, out, options);
    });
}

void SetCallTimeout(int milliseconds) {
    if (Transport* transport = Transport::Get()) {
        transport->SetCallTimeout(milliseconds);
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
