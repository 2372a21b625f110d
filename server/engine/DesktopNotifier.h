#pragma once

#include <functional>
#include <string>

namespace kavo::engine {

// The desktop's notification service, as the checker uses it: one notice with a summary, a body
// and a default action. Never blocks the caller; a desktop without the service shows nothing.
class DesktopNotifier {
  public:
    // Texts are UTF-8 plain text. `onOpen` runs on the caller's thread when the user takes the
    // notice's default action (at most once).
    virtual void Notify(const std::string& summary, const std::string& body,
                        std::function<void()> onOpen) = 0;

  protected:
    ~DesktopNotifier() = default;
};

}  // namespace kavo::engine
