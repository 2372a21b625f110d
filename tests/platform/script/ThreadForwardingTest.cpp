// Forwarded objects: calls from another thread run on the home thread, the answers' objects are
// forwarded too, and a closed gate (its window gone) fails calls cleanly.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/script/DispatchBridge.h"
#include "platform/script/ThreadForwarding.h"
#include "tests/platform/script/ScriptTestObjects.h"

namespace kavo::script {
namespace {

using test::Calculator;

// Runs `work` on a thread of its own while this thread keeps its event loop going.
void OnOtherThread(const std::function<void()>& work) {
    // Set by the worker and polled by this thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // Calls that must run on this thread can only do so while it processes events, so joining at
    // once would block the very thread they wait for. Pumping ends when the work is done or after
    // 10 seconds.
    while (!done && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    worker.join();
}

// Sets Name through Invoke alone, as an outside caller would; 2 is its id in the Calculator's
// table.
com::HRESULT PutName(com::IDispatch* object, const char16_t* name) {
    return object->Invoke(2, com::LOCALE_USER_DEFAULT, com::DISPATCH_PROPERTYPUT,
                          com::DispParams::PropertyPut(com::Variant(name)), nullptr, nullptr,
                          nullptr);
}

TEST(ThreadForwardingTest, CallsRunOnTheHomeThread) {
    auto object = com::MakeComObject<Calculator>();
    // No window is given here, so the test closes this link by hand.
    auto link = std::make_shared<HomeLink>(nullptr);
    com::ComPtr<com::IDispatch> forwarded = ForwardObject(link, object.Get());
    ASSERT_TRUE(forwarded);
    // The forwarded object can be traced back to the one it stands for.
    EXPECT_EQ(HomeObjectOf(forwarded.Get()), static_cast<com::IUnknown*>(object.Get()));

    com::HRESULT hr = com::E_FAIL;
    std::thread::id caller;
    OnOtherThread([&] {
        caller = std::this_thread::get_id();
        hr = PutName(forwarded.Get(), u"there");
    });
    EXPECT_EQ(hr, com::S_OK);
    ASSERT_EQ(object->threads.size(), 1u);
    // put_Name noted the thread it ran on: this one, although the call was made on the worker.
    EXPECT_EQ(object->threads[0], std::this_thread::get_id());
    EXPECT_NE(object->threads[0], caller);
    EXPECT_EQ(object->name_.Value(), u"there");

    // After closing, a call fails with RPC_E_DISCONNECTED and does not reach the object: Name
    // keeps "there".
    link->Close();
    OnOtherThread([&] { hr = PutName(forwarded.Get(), u"late"); });
    EXPECT_EQ(hr, RPC_E_DISCONNECTED);
    EXPECT_EQ(object->name_.Value(), u"there");
}

TEST(ThreadForwardingTest, TheGateClosesWithItsWindow) {
    auto object = com::MakeComObject<Calculator>();
    // A plain pointer, because deleting the window is the event under test.
    auto* window = new QObject;
    auto link = std::make_shared<HomeLink>(window);
    std::atomic<int> closed{0};
    link->OnClosed([&] { ++closed; });
    com::ComPtr<com::IDispatch> forwarded = ForwardObject(link, object.Get());
    delete window;
    // The handler has run once by the time delete returns, with no event processing in between.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(link->Open());
    // Starts as success, so the error expected below must come from the call itself.
    com::HRESULT hr = com::S_OK;
    OnOtherThread([&] { hr = PutName(forwarded.Get(), u"gone"); });
    EXPECT_EQ(hr, RPC_E_DISCONNECTED);
}

}  // namespace
}  // namespace kavo::script
