#pragma once

// Toolbars of the test's own in the real browser: a band class object in the test process that
// makes every toolbar from the parts the test gives, named in the browser's toolbar list, and a
// wait for the toolbar of a window the browser has opened.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Window.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/registry/Registry.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "toolbar/band/KavoKavo.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/TovelClasses.h"

namespace kavo::search::test {

// Registers the band's class object (kept in `factory`, revoked with `cookie`) and lists the band
// as a toolbar of the browser.
inline ::testing::AssertionResult ServeToolBars(com::ModuleCount& module,
                                                const tovel::ToolBarParts& parts,
                                                com::ComPtr<com::ClassFactory>& factory,
                                                std::uint32_t& cookie) {
    factory = com::MakeComObject<com::ClassFactory>(
        module, [parts] { return tovel::KavoKavo::Create(parts); });
    if (com::CoRegisterClassObject(tovel::CLSID_KavoKavo, factory.Get(), com::CLSCTX_INPROC_SERVER,
                                   com::REGCLS_MULTIPLEUSE, &cookie) != com::S_OK) {
        return ::testing::AssertionFailure() << "the band's class object was not registered";
    }
    if (!registry::Key::Create(registry::Hive::LocalMachine,
                               "Software\\Microsoft\\Internet Explorer\\Toolbar")
             .SetBinary(com::GuidToString(tovel::CLSID_KavoKavo), {})) {
        return ::testing::AssertionFailure() << "the toolbar list was not written";
    }
    return ::testing::AssertionSuccess();
}

// The toolbar of `window` once it has its combo box and its browser; null when it does not come.
inline tovel::CKavoToolBar* WaitForToolBar(browser::BrowserWindow* window) {
    tovel::CKavoToolBar* toolbar = nullptr;
    const bool came = kavo::test::WaitUntil([&] {
        toolbar = qobject_cast<tovel::CKavoToolBar*>(
            browser::FindDescendant(window, QStringLiteral("KAVOKAVOTOOLBAR")));
        return toolbar != nullptr && toolbar->Combo() != nullptr && toolbar->Browser() != nullptr;
    });
    return came ? toolbar : nullptr;
}

}  // namespace kavo::search::test
