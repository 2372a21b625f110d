#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/combus/ComBus.h"

namespace kavo::combus {

// The serving half of a local server program. Publishes class objects registered in this
// process with CoRegisterClassObject(CLSCTX_LOCAL_SERVER) under their bus names (ClassBusName)
// and makes instances for clients on request. Every object a client receives is held for that
// client (one reference per client process) until the client releases its proxy or leaves the
// bus; so a server whose objects lock the module sees its lock count follow its clients.
//
//   CoRegisterClassObject(CLSID_UpdateChecker, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
//                         &cookie);
//   combus::LocalServer server;
//   if (FAILED(server.PublishRegisteredClasses())) return 0;  // another process serves already
//   app.exec();
//
// Lives on the thread that runs the event loop; requests are served there. While it lives, the
// process's calls to its clients wait at most kServerCallTimeoutMs.
class LocalServer {
  public:
    LocalServer();
    // Gives up the names and disconnects every client (their proxies answer RPC_E_DISCONNECTED).
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Claims the class's bus name (ClassBusName) without queueing: CO_E_BUS_NAME_TAKEN when
    // another process owns it (this process is then no server of the class and may end),
    // CO_E_NO_SESSION_BUS without a bus or application object. Requests look up the class object
    // registered for CLSCTX_LOCAL_SERVER at the time they arrive (CLASS_E_CLASSNOTAVAILABLE answers
    // when it has been revoked).
    [[nodiscard]] com::HRESULT Publish(const com::GUID& clsid);
    // Publish for every class object registered now with CLSCTX_LOCAL_SERVER, in registration
    // order; stops at the first failure (classes published so far stay published).
    [[nodiscard]] com::HRESULT PublishRegisteredClasses();
    // Gives up the class's bus name; objects already handed out stay usable.
    void Revoke(const com::GUID& clsid);
    void RevokeAll();
    std::vector<com::GUID> PublishedClasses() const;

    // Releases every reference and sink connection held for clients now.
    void DisconnectClients();

    // Called on the serving thread when a client process holding references here leaves the
    // bus, after what it held has been released. The argument is its unique bus name.
    void SetClientGoneHandler(std::function<void(const std::string& client)> handler);
    // Unique bus names of the client processes that hold references, sink connections or
    // server locks here now.
    std::vector<std::string> Clients() const;
    // Called on the serving thread whenever what clients hold here changes (an object handed
    // out, released, a LockServer, a client gone): a server that counts its locks through
    // ModuleCount or reference counts looks at them again then.
    void SetReferencesChangedHandler(std::function<void()> handler);
    // Called on the serving thread, once, when the session bus connection is lost (the bus
    // ended): nobody can reach the server any more.
    void SetBusLostHandler(std::function<void()> handler);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kavo::combus
