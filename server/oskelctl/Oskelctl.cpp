/*
 * Interprets one oskelctl command line and turns the checker's answers into output, messages and
 * an exit code. RunOskelctl offers the words to RunItemCommand first and handles what that leaves,
 * through a Command whose methods, EndSession aside, begin by connecting. Most of them make plain
 * calls and print the result. CheckAll instead subscribes an AllCheckSink to the checker's events,
 * starts the run and waits in a nested Qt event loop until the sink or a timer ends it. Listings
 * are written only after their last call has succeeded.
 */
#include "server/oskelctl/Oskelctl.h"

#include <QEventLoop>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchArgs.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/com/PlainDispatch.h"
#include "server/oskelctl/CheckerCommand.h"
#include "server/oskelctl/ItemCommands.h"

namespace kavo::oskelctl {

namespace {

using com::ComPtr;
using com::HRESULT;

// The all-check completion event is OnKavoEvent(1, number of updated items).
constexpr std::int32_t kAllCheckDoneEvent = 1;

// A sink of the checker's events that waits for the end of an all-check run.
class AllCheckSink final : public com::PlainDispatch<com::IDispatch> {
  public:
    // Picks the end of the run out of all the checker's events; the others are acknowledged with
    // S_OK and ignored. For OnKavoEvent(1, 3) args[1] holds the id 1 and args[0] the count 3, so
    // updated becomes 3.
    HRESULT Invoke(com::DISPID dispid, com::LCID, std::uint16_t, const com::DispParams& params,
                   com::Variant*, com::ExcepInfo*, std::uint32_t*) override {
        // Arguments arrive last first.
        std::int32_t id = 0;
        std::int32_t param = 0;
        if (dispid == dispid::UpdateCheckerEvents::OnKavoEvent && params.args.size() == 2 &&
            com::SUCCEEDED(com::detail::LoadValue(params.args[1], &id)) &&
            com::SUCCEEDED(com::detail::LoadValue(params.args[0], &param)) &&
            id == kAllCheckDoneEvent && !updated) {
            // Stored before the loop is told to quit, since CheckAll reads it right after. The
            // first completion counts; later ones no longer pass the test above.
            updated = param;
            // There is no loop yet when the event arrives during StartAllCheck. The stored count
            // then tells CheckAll that it need not wait.
            if (loop) {
                loop->quit();
            }
        }
        return com::S_OK;
    }

    // Empty until the run has ended. An optional is needed because 0 updated items is a valid
    // result.
    std::optional<std::int32_t> updated;
    // Not owned: it points to a local variable of CheckAll, which sets it just before waiting and
    // clears it before that variable goes away.
    QEventLoop* loop = nullptr;

  protected:
    // A source that asks the sink for the event interface gets its IDispatch, because the events
    // come in through Invoke.
    void* QueryExtraInterface(const com::GUID& iid) override {
        return iid == _IUpdateCheckerEvents::iid ? static_cast<com::IDispatch*>(this) : nullptr;
    }

  private:
    // Private, so that the sink cannot be a local variable or be deleted directly; its lifetime is
    // left to the reference count.
    ~AllCheckSink() override = default;
};

// One object serves one command. Each method returns the exit code, and those that talk to the
// checker connect by themselves, so they can be called in any order.
class Command : public CheckerCommand {
  public:
    Command(const OskelctlContext& context, std::ostream& out, std::ostream& err)
        : CheckerCommand(context, out, err) {}

    int Items();
    int ItemsOneByOne(IUpdateItemCollection& items, std::int32_t count);
    int CheckAll(std::chrono::milliseconds wait);
    int Simple(HRESULT (IUpdateChecker::*member)(), const char* name);
    int Status();
    int StatusFile();
    int EndSession();
};

// Prints the plain listing from blocks of ready-made rows, which saves several calls for each item
// when the checker is in another process.
int Command::Items() {
    if (!Connect()) {
        return kFailed;
    }
    ComPtr<IUpdateItemCollection> items;
    HRESULT hr = checker_->get_Items(&items);
    if (com::FAILED(hr) || !items) {
        return Fail("Items", com::FAILED(hr) ? hr : com::E_POINTER);
    }
    std::int32_t count = 0;
    if (com::FAILED(hr = items->get_Count(&count))) {
        return Fail("Count", hr);
    }
    // The snapshot's rows in a few calls; a server without them is asked item by item.
    constexpr std::int32_t kRowsPerCall = 2000;
    std::string lines;
    // With 4500 items the calls start at 0, 2000 and 4000; the last one also asks for 2000 rows
    // although 500 are left.
    for (std::int32_t first = 0; first < count; first += kRowsPerCall) {
        com::Bstr rows;
        hr = items->get_Rows(first, kRowsPerCall, &rows);
        // Both codes are failures, so they must be tested before FAILED. Rows gathered so far are
        // dropped and the fallback starts again at item 0; nothing has been printed yet, so no
        // line appears twice.
        if (hr == com::DISP_E_MEMBERNOTFOUND || hr == com::E_NOTIMPL) {
            return ItemsOneByOne(*items, count);
        }
        if (com::FAILED(hr)) {
            return Fail("Rows", hr);
        }
        // The rows are passed on as they come, line ends included; nothing is parsed or added
        // here.
        lines += rows.ToUtf8();
    }
    out_ << lines;
    return kDone;
}

// Borrows the collection and the count from Items, which holds the reference during the call. It
// builds the tab-separated lines itself and also prints them only when all items could be read.
int Command::ItemsOneByOne(IUpdateItemCollection& items, std::int32_t count) {
    HRESULT hr = com::S_OK;
    std::string lines;
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IUpdateItem> item;
        if (com::FAILED(hr = items.get_Item(i, &item)) || !item) {
            // Success without an object is turned into E_POINTER, so that Fail gets an error code.
            return Fail("Item", com::FAILED(hr) ? hr : com::E_POINTER);
        }
        std::int32_t status = 0;
        std::int32_t level = 0;
        com::Bstr name;
        com::Bstr openUrl;
        if (com::FAILED(hr = item->get_Status(&status)) ||
            com::FAILED(hr = item->get_Level(&level)) || com::FAILED(hr = item->get_Name(&name)) ||
            com::FAILED(hr = item->get_OpenUrl(&openUrl))) {
            return Fail("reading an item", hr);
        }
        lines += std::to_string(status) + '\t' + std::to_string(level) + '\t' + name.ToUtf8() +
                 '\t' + openUrl.ToUtf8() + '\n';
    }
    out_ << lines;
    return kDone;
}

// Subscribes before it starts the run, because a run that ends at once would otherwise send its
// event before anyone listens.
int Command::CheckAll(std::chrono::milliseconds wait) {
    if (!Connect()) {
        return kFailed;
    }
    ComPtr<com::IConnectionPointContainer> container;
    HRESULT hr = checker_->QueryInterface(&container);
    ComPtr<com::IConnectionPoint> point;
    // Each step runs only if the one before succeeded, so a single test below reports the first
    // failure and the pointers used are those of successful calls.
    if (com::SUCCEEDED(hr)) {
        hr = container->FindConnectionPoint(_IUpdateCheckerEvents::iid, &point);
    }
    ComPtr<AllCheckSink> sink = com::MakeComObject<AllCheckSink>();
    std::uint32_t cookie = 0;
    if (com::SUCCEEDED(hr)) {
        hr = point->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie);
    }
    if (com::FAILED(hr)) {
        return Fail("connecting to the checker's events", hr);
    }
    // From here on the sink is connected, so the outcome is kept in result instead of being
    // returned at once; all paths then reach Unadvise.
    int result = kDone;
    if (com::FAILED(hr = checker_->StartAllCheck())) {
        result = Fail("StartAllCheck", hr);
    } else {
        // The event may already have come in during StartAllCheck. Waiting then would last for the
        // full time, since quitting a loop that does not run yet has no effect.
        if (!sink->updated) {
            QEventLoop loop;
            sink->loop = &loop;
            // The loop is also the timer's context object, so a timer that is still pending when
            // the loop is destroyed no longer fires.
            QTimer::singleShot(wait, &loop, &QEventLoop::quit);
            loop.exec();
            // The sink can outlive the loop. An event that arrives after this stores its count and
            // touches no dead object.
            sink->loop = nullptr;
        }
        // The stored count decides, not what ended the loop, so a result that came in together
        // with the timeout is still printed.
        if (sink->updated) {
            out_ << *sink->updated << '\n';
        } else {
            // The wait is in milliseconds, so 600000 is shown as 600 seconds. Giving up ends only
            // the waiting; no call here stops the run.
            err_ << "oskelctl: the all-check did not end within " << wait.count() / 1000
                 << " seconds\n";
            result = kFailed;
        }
    }
    IgnoreFailure(point->Unadvise(cookie), "the command's result is in; the sink goes with it");
    return result;
}

// Serves the commands that are one call without arguments. The member pointer selects the method
// and name is used for the error message; any success code, S_FALSE included, counts as done.
int Command::Simple(HRESULT (IUpdateChecker::*member)(), const char* name) {
    if (!Connect()) {
        return kFailed;
    }
    const HRESULT hr = (checker_.Get()->*member)();
    return com::FAILED(hr) ? Fail(name, hr) : kDone;
}

int Command::Status() {
    if (!Connect()) {
        return kFailed;
    }
    // Pairs a getter with the key that is both printed before its value and named when the call
    // fails. The order of the table is the order of the output.
    struct Value {
        const char* key;
        HRESULT (IUpdateChecker::*get)(std::int32_t*);
    };
    const Value values[] = {
        {"IsChecking", &IUpdateChecker::get_IsChecking},
        {"IsAllChecking", &IUpdateChecker::get_IsAllChecking},
        {"UpdateItemCount", &IUpdateChecker::get_UpdateItemCount},
        {"DisplayStatus", &IUpdateChecker::get_DisplayStatus},
    };
    std::string lines;
    // The values are fetched one after another, so they may belong to slightly different moments
    // of a running check.
    for (const Value& v : values) {
        std::int32_t value = 0;
        const HRESULT hr = (checker_.Get()->*v.get)(&value);
        if (com::FAILED(hr)) {
            return Fail(v.key, hr);
        }
        lines += std::string(v.key) + '=' + std::to_string(value) + '\n';
    }
    out_ << lines;
    return kDone;
}

int Command::StatusFile() {
    if (!Connect()) {
        return kFailed;
    }
    com::Bstr path;
    const HRESULT hr = checker_->get_StatusFilePath(&path);
    if (com::FAILED(hr)) {
        return Fail("StatusFilePath", hr);
    }
    // The path is printed even when the save failed, so a script has to look at the exit code and
    // not just at the output.
    out_ << path.ToUtf8() << '\n';
    if (hr == com::S_FALSE) {
        // The path is still right, but the file on disk is older than the items.
        err_ << "oskelctl: the data file could not be saved first\n";
        return kFailed;
    }
    return kDone;
}

// Does not connect, as connecting can start an Oskel when none runs, while the message is meant
// for one already running. A context without the function counts as no answer.
int Command::EndSession() {
    if (!context_.endSession || !context_.endSession()) {
        err_ << "oskelctl: no running Oskel answered the end-of-session message\n";
        return kFailed;
    }
    return kDone;
}

// "--wait SECONDS" or "--wait=SECONDS": a whole number of seconds.
std::optional<std::chrono::milliseconds> ParseWait(const std::vector<std::string>& args,
                                                   std::ostream& err) {
    // Used when no --wait is given. If the option is repeated, the last value wins, but each one
    // has to be valid.
    std::chrono::milliseconds wait = kDefaultCheckAllWait;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view value;
        // A --wait at the very end has no value to take, so it drops through to the message about
        // an unexpected argument.
        if (args[i] == "--wait" && i + 1 < args.size()) {
            value = args[++i];
        } else if (args[i].starts_with("--wait=")) {
            value = std::string_view(args[i]).substr(7);
        } else {
            err << "oskelctl: check-all: unexpected argument \"" << args[i] << "\"\n";
            return std::nullopt;
        }
        long long seconds = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // The whole word must be a number: "10s" stops at the "s" and is refused, as is an empty
        // value. "-5" parses but is below 0, and the upper limit is 365 days, or 31536000 seconds.
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
            seconds < 0 || seconds > 24LL * 3600 * 365) {
            err << "oskelctl: check-all: --wait takes a number of seconds\n";
            return std::nullopt;
        }
        wait = std::chrono::seconds(seconds);
    }
    return wait;
}

}  // namespace

std::string UsageText() {
    return "usage: oskelctl COMMAND\n"
           "  items                       list the watched pages: status, level, name, address\n"
           "  items --why                 the same with the reason of each page's last check\n"
           "  items --json                the pages and their reasons as JSON\n"
           "  add URL [NAME]              watch a new page (named after its address by default)\n"
           "  remove NAME                 stop watching the page of that name\n"
           "  open NAME                   open the page in the browser and mark it read\n"
           "  settings                    show the settings window\n"
           "  check-all [--wait SECONDS]  check every page, print the number of updated pages\n"
           "  check                       start the regular checks\n"
           "  stop                        stop checking\n"
           "  status                      checking state and update count, key=value lines\n"
           "  status-file                 the path of the data file\n"
           "  end-session                 make the running Oskel save its data now\n"
           "  settings                    open Oskel's settings window\n";
}

int RunOskelctl(const std::vector<std::string>& args, const OskelctlContext& context,
                std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        // A missing command is an error, so the text goes to err; asking for help prints the same
        // text to out and succeeds.
        err << UsageText();
        return kUsage;
    }
    const std::string& name = args[0];
    if (name == "help" || name == "--help" || name == "-h") {
        out << UsageText();
        return kDone;
    }
    // The test asks whether there is a code, not whether it is nonzero, so a command that was done
    // with code 0 also ends here.
    if (std::optional<int> code = RunItemCommand(args, context, out, err)) {
        return *code;
    }
    Command command(context, out, err);
    // Handled before the general test for extra words, since it is the one command left that takes
    // arguments. A wrong --wait is reported without connecting.
    if (name == "check-all") {
        std::optional<std::chrono::milliseconds> wait = ParseWait(args, err);
        return wait ? command.CheckAll(*wait) : kUsage;
    }
    if (args.size() > 1) {
        err << "oskelctl: " << name << " takes no arguments\n";
        return kUsage;
    }
    if (name == "items") {
        return command.Items();
    }
    if (name == "check") {
        return command.Simple(&IUpdateChecker::StartCheck, "StartCheck");
    }
    if (name == "stop") {
        return command.Simple(&IUpdateChecker::StopCheck, "StopCheck");
    }
    if (name == "status") {
        return command.Status();
    }
    if (name == "status-file") {
        return command.StatusFile();
    }
    if (name == "settings") {
        return command.Simple(&IUpdateChecker::ShowSettingDlg, "ShowSettingDlg");
    }
    if (name == "end-session") {
        return command.EndSession();
    }
    err << "oskelctl: unknown command \"" << name << "\"\n" << UsageText();
    return kUsage;
}

}  // namespace kavo::oskelctl
