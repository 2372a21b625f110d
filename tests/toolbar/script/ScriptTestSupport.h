#pragma once

// What the script tests share: a stand-in checker that hands out temporary file names, and a
// way to run blocking work on another thread while this one keeps its event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/com/DispatchTable.h"

namespace kavo::tovel::test {

class TmpNameChecker final : public com::DispatchObject<TmpNameChecker, com::IDispatch> {
  public:
    explicit TmpNameChecker(std::filesystem::path folder) : folder_(std::move(folder)) {}
    static const com::DispatchTable<TmpNameChecker>& DispatchMembers() {
        using T = com::DispatchTable<TmpNameChecker>;
        static const T table{T::Method(u"GetTmpFileName", 22, &TmpNameChecker::GetTmpFileName)};
        return table;
    }
    com::HRESULT GetTmpFileName(com::Bstr extension, com::Bstr* name) {
        const std::string file = "tmp" + std::to_string(++count_) + "." + extension.ToUtf8();
        *name = com::Bstr::FromUtf8((folder_ / file).string());
        return com::S_OK;
    }

  private:
    ~TmpNameChecker() override = default;
    std::filesystem::path folder_;
    int count_ = 0;
};

// Runs `work` on a thread of its own, processing this thread's events until it is done.
inline void OnOtherThread(const std::function<void()>& work, int timeoutMs = 30000) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    worker.join();
}

}  // namespace kavo::tovel::test
