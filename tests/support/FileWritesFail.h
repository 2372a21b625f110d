#pragma once

// While one lives, no file of this process (or a child it starts) grows past one byte, so every
// save of a settings file or a registry hive fails, also for root, whom permissions do not stop.
// Pipes and terminals are not files: test output still flows.

#include <sys/resource.h>

#include <csignal>

namespace kavo::test {

class FileWritesFail {
  public:
    FileWritesFail() {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit tiny = previous_;
        tiny.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileWritesFail() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileWritesFail(const FileWritesFail&) = delete;
    FileWritesFail& operator=(const FileWritesFail&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace kavo::test
