/*
 * Carries out the commands on single watched pages, the settings command and the listing with
 * check reasons. RunItemCommand checks the words first and gives nullopt for those it does not
 * own, so that RunOskelctl can go on with its own commands. Every method of ItemCommand calls
 * Connect before anything else, as that fills checker_ and control_, the two views of one server
 * object. The methods then turn the HRESULT of a call into a message on err_ and an exit code.
 */
#include "server/oskelctl/ItemCommands.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <string_view>

#include "interfaces/OskelProxies.h"
#include "server/oskelctl/CheckerCommand.h"

namespace kavo::oskelctl {
namespace {

using com::Bstr;
using com::ComPtr;
using com::HRESULT;

// A JSON string of UTF-8 text.
std::string Json(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        // Where char is signed, a UTF-8 byte such as 0xE3 is negative and would pass the test for
        // control characters below without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            // The escape takes six characters and the terminating NUL, so eight bytes are enough.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// "2026-12-24T10:00:00" as the snapshot gives it, or empty when never set.
std::string DateText(com::Date date) {
    const std::optional<com::CalendarTime> time = com::CalendarTimeFromDate(date);
    // A day count of exactly 0 is taken as "no date" even if it converts to a calendar time; the
    // JSON then holds an empty string.
    if (!time || time->year == 0 || date.days == 0.0) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time->year, time->month,
                  time->day, time->hour, time->minute, time->second);
    return text;
}

// One object serves one command. The methods return the exit code, and what they print goes to the
// streams given to the constructor.
class ItemCommand : public CheckerCommand {
  public:
    ItemCommand(const OskelctlContext& context, std::ostream& out, std::ostream& err)
        : CheckerCommand(context, out, err) {}

    int List(bool json, bool why);
    int Add(const std::string& url, const std::string& name);
    int Remove(const std::string& name);
    int Open(const std::string& name);
    int Settings();

  private:
    // The checker, and its members beyond IUpdateChecker.
    bool Connect();

    // Set by Connect and null until then, so no method may use it before Connect has returned
    // true.
    ComPtr<IOskelControl> control_;
};

// Hides the base class's Connect, so that the methods here get control_ along with checker_. The
// base must succeed first, because the proxy is built over the checker it obtained.
bool ItemCommand::Connect() {
    if (!CheckerCommand::Connect()) {
        return false;
    }
    control_ = MakeOskelControlProxy(ComPtr<com::IDispatch>(checker_.Get()));
    return true;
}

// Fetches the items and the reasons in separate calls and joins them by position. The text is
// collected first and written at the end, so a failure halfway prints no partial list.
int ItemCommand::List(bool json, bool why) {
    if (!Connect()) {
        return kFailed;
    }
    ComPtr<IUpdateItemCollection> items;
    HRESULT hr = checker_->get_Items(&items);
    if (com::FAILED(hr) || !items) {
        // A call that succeeds but hands back no object is reported as E_POINTER; otherwise Fail
        // would be given a success code.
        return Fail("Items", com::FAILED(hr) ? hr : com::E_POINTER);
    }
    Bstr reasonLines;
    if (com::FAILED(hr = control_->get_ItemReasons(&reasonLines))) {
        return Fail("ItemReasons", hr);
    }
    // key TAB text, one line an item.
    std::vector<std::pair<std::string, std::string>> reasons;
    const std::string all = reasonLines.ToUtf8();
    // A missing last line feed is handled by clamping npos to the size. "a\tb\nc" gives ("a", "b")
    // and then ("c", ""), and a final line feed adds no extra row. An empty line in the middle
    // still adds a pair, which keeps the positions in step with the items.
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find('\n', at), all.size());
        const std::string_view line(all.data() + at, end - at);
        const std::size_t tab = line.find('\t');
        reasons.emplace_back(line.substr(0, tab),
                             tab == std::string_view::npos ? "" : line.substr(tab + 1));
        at = end + 1;
    }
    std::int32_t count = 0;
    if (com::FAILED(hr = items->get_Count(&count))) {
        return Fail("Count", hr);
    }
    std::string text = json ? "[" : "";
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IUpdateItem> item;
        if (com::FAILED(hr = items->get_Item(i, &item)) || !item) {
            return Fail("Item", com::FAILED(hr) ? hr : com::E_POINTER);
        }
        std::int32_t status = 0;
        std::int32_t level = 0;
        Bstr name;
        Bstr openUrl;
        com::Date lastChecked;
        if (com::FAILED(hr = item->get_Status(&status)) ||
            com::FAILED(hr = item->get_Level(&level)) || com::FAILED(hr = item->get_Name(&name)) ||
            com::FAILED(hr = item->get_OpenUrl(&openUrl)) ||
            com::FAILED(hr = item->get_LastChecked(&lastChecked))) {
            return Fail("reading an item", hr);
        }
        // The list may have changed between the two calls; then the reason is unknown.
        const auto& [key, reason] = static_cast<std::size_t>(i) < reasons.size() &&
                                            static_cast<std::int32_t>(reasons.size()) == count
                                        ? reasons[static_cast<std::size_t>(i)]
                                        : std::pair<std::string, std::string>{"none", ""};
        // The JSON form holds key and reason in any case, so --why changes nothing once --json is
        // given. With 5 items but 4 reason lines, all five show the key "none".
        if (json) {
            text += std::string(i == 0 ? "\n" : ",\n") + "  {\"name\": " + Json(name.ToUtf8()) +
                    ", \"status\": " + std::to_string(status) +
                    ", \"level\": " + std::to_string(level) +
                    ", \"openUrl\": " + Json(openUrl.ToUtf8()) +
                    ", \"lastChecked\": " + Json(DateText(lastChecked)) +
                    ", \"reason\": " + Json(key) + ", \"reasonText\": " + Json(reason) + "}";
        } else {
            // The first four columns are those of the plain listing; --why appends two more, so
            // readers of the short form find their columns in the same places.
            text += std::to_string(status) + '\t' + std::to_string(level) + '\t' + name.ToUtf8() +
                    '\t' + openUrl.ToUtf8();
            if (why) {
                text += '\t' + key + '\t' + reason;
            }
            text += '\n';
        }
    }
    if (json) {
        // Each item puts its separator before itself, so the closing bracket needs a line feed
        // only after at least one item; an empty list is written as [].
        text += count == 0 ? "]\n" : "\n]\n";
    }
    out_ << text;
    return kDone;
}

// An empty name stands for one not given on the command line; it is passed on as it is and the
// server sees an empty string.
int ItemCommand::Add(const std::string& url, const std::string& name) {
    if (!Connect()) {
        return kFailed;
    }
    const HRESULT hr = control_->AddItem(Bstr::FromUtf8(url), Bstr::FromUtf8(name));
    // Tested ahead of the general failure at the end, so that the user reads which address was
    // refused instead of a bare error code.
    if (hr == com::E_INVALIDARG) {
        err_ << "oskelctl: add: \"" << url << "\" is not an http or https address\n";
        return kFailed;
    }
    if (hr == OSKEL_E_HTTPS_OFF) {
        err_ << "oskelctl: add: https pages are not checked (turn on "
                "\xE2\x80\x9Chttps\xE3\x81\xAE\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8\xE3\x82\x82"
                "\xE3\x83\x81\xE3\x82\xA7\xE3\x83\x83\xE3\x82\xAF\xE3\x81\x99\xE3\x82\x8B"
                "\xE2\x80\x9D in the global settings)\n";
        return kFailed;
    }
    // S_FALSE is a success code, so FAILED would let it through and the command would report a
    // page as added that was not.
    if (hr == com::S_FALSE) {
        err_ << "oskelctl: add: the settings window is open; add the page there\n";
        return kFailed;
    }
    return com::FAILED(hr) ? Fail("AddItem", hr) : kDone;
}

int ItemCommand::Remove(const std::string& name) {
    if (!Connect()) {
        return kFailed;
    }
    const HRESULT hr = control_->RemoveItem(Bstr::FromUtf8(name));
    // As in Add, this success code means that nothing was done and must become a failure here. The
    // two possible causes share one code, hence the message that names both.
    if (hr == com::S_FALSE) {
        err_ << "oskelctl: remove: no page named \"" << name
             << "\" (or the settings window is open)\n";
        return kFailed;
    }
    return com::FAILED(hr) ? Fail("RemoveItem", hr) : kDone;
}

// The server is asked first, since it supplies the address for the name. If the browser then fails
// to start, nothing here takes the OpenItem call back.
int ItemCommand::Open(const std::string& name) {
    if (!Connect()) {
        return kFailed;
    }
    Bstr url;
    const HRESULT hr = control_->OpenItem(Bstr::FromUtf8(name), &url);
    if (hr == com::S_FALSE) {
        err_ << "oskelctl: open: no page named \"" << name << "\"\n";
        return kFailed;
    }
    if (com::FAILED(hr)) {
        return Fail("OpenItem", hr);
    }
    // An empty std::function throws when called, so a context without openUrl is treated like a
    // browser that did not start.
    if (!context_.openUrl || !context_.openUrl(url.ToUtf8())) {
        err_ << "oskelctl: open: the browser could not be started for " << url.ToUtf8() << '\n';
        return kFailed;
    }
    return kDone;
}

int ItemCommand::Settings() {
    if (!Connect()) {
        return kFailed;
    }
    const HRESULT hr = checker_->ShowSettingDlg();
    return com::FAILED(hr) ? Fail("ShowSettingDlg", hr) : kDone;
}

// Returns the usage exit code, so that a caller can report and return in one statement.
int WrongArguments(std::ostream& err, const std::string& command, const char* form) {
    err << "oskelctl: " << command << " takes " << form << '\n';
    return kUsage;
}

}  // namespace

// The words are checked before a method is called, and the methods are what connects, so a wrong
// command line never reaches the checker.
std::optional<int> RunItemCommand(const std::vector<std::string>& args,
                                  const OskelctlContext& context, std::ostream& out,
                                  std::ostream& err) {
    if (args.empty()) {
        return std::nullopt;
    }
    const std::string& name = args[0];
    ItemCommand command(context, out, err);
    if (name == "items") {
        // Without options the listing belongs to Command::Items, which fetches rows in blocks and
        // needs no reasons.
        if (args.size() == 1) {
            return std::nullopt;  // the plain listing
        }
        bool json = false;
        bool why = false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--json") {
                json = true;
            } else if (args[i] == "--why") {
                why = true;
            } else {
                return WrongArguments(err, name, "--json or --why");
            }
        }
        return command.List(json, why);
    }
    if (name == "add") {
        // An empty URL is refused here, while an empty NAME is let through and means the same as
        // leaving it out.
        if (args.size() < 2 || args.size() > 3 || args[1].empty()) {
            return WrongArguments(err, name, "URL [NAME]");
        }
        return command.Add(args[1], args.size() == 3 ? args[2] : std::string());
    }
    if (name == "remove" || name == "open") {
        // The name must be a single word of the command line, so one with spaces has to be quoted
        // in the shell.
        if (args.size() != 2) {
            return WrongArguments(err, name, "NAME");
        }
        return name == "remove" ? command.Remove(args[1]) : command.Open(args[1]);
    }
    if (name == "settings") {
        if (args.size() != 1) {
            return WrongArguments(err, name, "no arguments");
        }
        return command.Settings();
    }
    return std::nullopt;
}

}  // namespace kavo::oskelctl
