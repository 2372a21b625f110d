/*
 * Finds what the user has selected in a page and acts on it. FindSelection and FramesSelection
 * call each other, so the search goes down through nested frames, and both tools start from the
 * one range it gives. One tool reads the plain text, picks out addresses with the caller's
 * regular-expression object and hands them to a callback; the other writes the HTML to a temporary
 * file and opens it in an editor. Failed browser calls are not reported: they read as no frames,
 * no selection or empty text.
 */
#include "toolbar/pagetools/PageSelection.h"

#include <fstream>

#include "platform/browser/HtmlInterfaces.h"
#include "platform/regexp/RegExp.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"
#include "platform/ui/Shell.h"

namespace kavo::pagetools {

namespace {

using browser::IHTMLDocument2;
using browser::IHTMLTxtRange;
using com::ComPtr;

constexpr const char* kEditorKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\View Source Editor\\Editor Name";
constexpr std::size_t kEditorBufferBytes = 260;
constexpr const char* kNotepad = "notepad.exe";
constexpr std::u16string_view kAddressPattern = u"ttp://[-_.!~*'()a-zA-Z0-9;/?:@&=+$,%#]+";

// The document's own selection, when its HTML text is not empty.
ComPtr<IHTMLTxtRange> OwnSelection(IHTMLDocument2* document) {
    ComPtr<browser::IHTMLSelectionObject> selection;
    ComPtr<com::IDispatch> created;
    if (document->get_selection(selection.GetAddressOf()) != com::S_OK || !selection ||
        selection->createRange(created.GetAddressOf()) != com::S_OK || !created) {
        return nullptr;
    }
    // The selection hands out a plain IDispatch because a selected control, such as an image,
    // gives a control range and not a text range; this pointer is then null and the selection
    // counts as none.
    ComPtr<IHTMLTxtRange> range = created.As<IHTMLTxtRange>();
    com::Bstr html;
    if (!range || range->get_htmlText(&html) != com::S_OK || html.Value().empty()) {
        return nullptr;
    }
    return range;
}

// A failing step answers false, the same as a page without the tag, so FindSelection simply goes
// on to its next case.
bool HasElement(IHTMLDocument2* document, const char16_t* tag) {
    ComPtr<browser::IHTMLElementCollection> all;
    ComPtr<com::IDispatch> tagged;
    if (document->get_all(all.GetAddressOf()) != com::S_OK || !all ||
        all->tags(com::Variant(tag), tagged.GetAddressOf()) != com::S_OK || !tagged) {
        return false;
    }
    const auto elements = tagged.As<browser::IHTMLElementCollection>();
    std::int32_t length = 0;
    return elements && elements->get_length(&length) == com::S_OK && length > 0;
}

// Asks each frame's document through FindSelection, so a frame that is itself a frameset or holds
// inline frames is searched in turn. A frame that cannot be reached is skipped and leaves an
// earlier find in place.
ComPtr<IHTMLTxtRange> FramesSelection(IHTMLDocument2* document) {
    ComPtr<browser::IHTMLFramesCollection2> frames;
    std::int32_t count = 0;
    if (document->get_frames(frames.GetAddressOf()) != com::S_OK || !frames ||
        frames->get_length(&count) != com::S_OK) {
        return nullptr;
    }
    ComPtr<IHTMLTxtRange> found;
    for (std::int32_t i = 0; i < count; ++i) {
        const com::Variant index(i);
        com::Variant item;
        if (frames->item(&index, &item) != com::S_OK || item.DispatchValue() == nullptr) {
            continue;
        }
        const auto window =
            ComPtr<com::IDispatch>(item.DispatchValue()).As<browser::IHTMLWindow2>();
        ComPtr<IHTMLDocument2> frameDocument;
        // A frame of another origin has no reachable document.
        if (!window || window->get_document(frameDocument.GetAddressOf()) != com::S_OK ||
            !frameDocument) {
            continue;
        }
        if (ComPtr<IHTMLTxtRange> range = FindSelection(frameDocument.Get())) {
            // A later frame replaces an earlier find and the loop does not stop: with selections
            // in frames 0 and 2 of three, the range of frame 2 is returned.
            found = std::move(range);
        }
    }
    return found;
}

std::string RangeText(IHTMLTxtRange* range, bool html) {
    com::Bstr value;
    if ((html ? range->get_htmlText(&value) : range->get_text(&value)) != com::S_OK) {
        return {};
    }
    return text::WideToAnsi(value.Value());
}

ComPtr<IHTMLTxtRange> TopSelection(IHTMLDocument2* document) {
    return document == nullptr ? nullptr : FindSelection(document);
}

}  // namespace

ComPtr<IHTMLTxtRange> FindSelection(IHTMLDocument2* document) {
    if (document == nullptr) {
        return nullptr;
    }
    if (HasElement(document, u"FRAMESET")) {
        return FramesSelection(document);
    }
    if (HasElement(document, u"IFRAME")) {
        if (ComPtr<IHTMLTxtRange> own = OwnSelection(document)) {
            return own;
        }
        return FramesSelection(document);
    }
    return OwnSelection(document);
}

std::vector<std::string> AddressesInText(regexp::RegExp& regexp, const std::string& text) {
    std::vector<std::string> addresses;
    // Both settings are made at each call because the object is the caller's and may still hold
    // those of another search. Without the global setting only the first match would come back.
    regexp.SetGlobal(true);
    regexp.SetPattern(kAddressPattern);
    try {
        for (const regexp::Match& match : regexp.Execute(text::AnsiToWide(text))) {
            // The match starts at the first "t" in both spellings, so the added "h" never doubles
            // one that the text already has.
            addresses.push_back("h" + text::WideToAnsi(match.Value));
        }
    } catch (const regexp::Error&) {
        // A text that cannot be searched opens nothing.
        addresses.clear();
    }
    return addresses;
}

void OpenSelectedAddresses(IHTMLDocument2* document, regexp::RegExp& regexp,
                           const std::function<void(const std::string&, bool)>& navigate) {
    const ComPtr<IHTMLTxtRange> range = TopSelection(document);
    if (!range) {
        return;
    }
    const std::string text = RangeText(range.Get(), false);
    if (text.empty()) {
        return;
    }
    // The list is complete before the first window opens, so the selection is not read again while
    // navigating. An address written twice in the text is opened twice.
    for (const std::string& address : AddressesInText(regexp, text)) {
        navigate(address, true);
    }
}

std::string SourceEditor() {
    const registry::Key key = registry::Key::Open(registry::Hive::LocalMachine, kEditorKey);
    if (key) {
        if (std::optional<std::string> editor = key.GetString("", kEditorBufferBytes)) {
            return *editor;
        }
    }
    return kNotepad;
}

bool ShowSelectedHtml(IHTMLDocument2* document,
                      const std::function<std::optional<std::filesystem::path>()>& tmpFile,
                      ui::ShellService& shell) {
    const ComPtr<IHTMLTxtRange> range = TopSelection(document);
    if (!range) {
        return false;
    }
    const std::string html = RangeText(range.Get(), true);
    // The name is asked for only once a selection is known, so a click with nothing selected uses
    // up no temporary name. An empty callback counts like one that has no name to give.
    const std::optional<std::filesystem::path> file = tmpFile ? tmpFile() : std::nullopt;
    if (!file || file->empty()) {
        return false;
    }
    {
        // Binary mode keeps the line ends of the HTML as they are. The enclosing block closes the
        // stream, which flushes the text to the file before an editor is started on it.
        std::ofstream out(*file, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(html.data(), static_cast<std::streamsize>(html.size()));
        if (!out) {
            return false;
        }
    }
    // The file is the editor's one argument; "notepad.exe" stands for the desktop's text editor,
    // which the shell's default action for the file opens.
    const std::string editor = SourceEditor();
    const std::string path = text::FromUtf8(file->string());
    // The whole string is compared, without regard to case: "Notepad.exe" takes this branch, while
    // a full path ending in notepad.exe is started as a program with the file as its argument.
    if (text::EqualsIgnoreCase(editor, kNotepad)) {
        return shell.Open(path);
    }
    return shell.Open(editor, {path});
}

}  // namespace kavo::pagetools
