#pragma once

#include "harness/http/ScriptedHttpServer.h"

namespace kavo::test {

// An HTTP proxy on 127.0.0.1. It records every request it receives (the target is the absolute
// URI, "http://127.0.0.1:8080/a"). A target scripted with On/OnNext is answered by the proxy
// itself; any other is forwarded to its origin, which must be 127.0.0.1 or "localhost" (anything
// else gets a 502): the request goes out with the origin-form target, without the Proxy-*
// headers, and the origin's answer comes back as it is, ending as the origin's connection ends.
class HttpProxyServer : public ScriptedHttpServer {
    Q_OBJECT
  public:
    explicit HttpProxyServer(QObject* parent = nullptr);
    ~HttpProxyServer() override;

    // Requests the proxy forwarded, as it sent them to the origin.
    const std::vector<RecordedRequest>& Forwarded() const { return forwarded_; }

  protected:
    void Answer(const RecordedRequest& request, ScriptRunner* runner) override;

  private:
    std::vector<RecordedRequest> forwarded_;
};

}  // namespace kavo::test
