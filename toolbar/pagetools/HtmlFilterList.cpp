/*
 * Reads the filter sections of an ini file into a list, runs the active filters one after another
 * over a text and writes their on flags back. One mutex guards the list and another the
 * regular-expression object; Apply copies the active filters under the first and lets go of it
 * before taking the second, so a toggle need not wait for a long replacement. A third mutex guards
 * the single list of the process, which LoadFilters fills before ProcessFilters can hand it out.
 */
#include "toolbar/pagetools/HtmlFilterList.h"

#include <cstring>
#include <exception>
#include <utility>

#include "common/UserFolder.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "platform/text/AsciiText.h"

namespace kavo::pagetools {
namespace {

bool IsFilterSection(const std::string& name) {
    return text::StartsWithNoCaseAscii(name, "filter");
}

}  // namespace

HtmlFilterList::HtmlFilterList(std::unique_ptr<regexp::RegExp> regexp)
    : regexp_(std::move(regexp)) {}

void HtmlFilterList::Load(const std::filesystem::path& file) {
    std::vector<HtmlFilter> filters;
    int command = kFirstFilterCommand;
    for (const std::string& section : profile::SectionNames(file, kSectionNamesBytes)) {
        if (!IsFilterSection(section)) {
            continue;
        }
        // The number is used up before the pattern is looked at, so a skipped section still
        // occupies one. With Filter1, Filter2 without a Pattern and Filter3, the loaded filters
        // get 500 and 502, and nextCommand_ becomes 503.
        const int number = command++;
        const std::string pattern = profile::GetString(file, section, "Pattern", kNoPattern);
        if (pattern == kNoPattern) {
            continue;
        }
        HtmlFilter filter;
        filter.section = section;
        filter.name =
            profile::GetString(file, section, "Name", kFilterDefaultName, kFilterNameMaxBytes + 1);
        filter.command = number;
        // A missing key counts as 1, thus on; a value such as 2 counts as off and is written back
        // as "0" by SaveApplyFlags.
        filter.on = profile::GetInt(file, section, "Apply", 1) == 1;
        filter.ignoreCase = profile::GetInt(file, section, "NoCase", 1) == 1;
        filter.pattern = text::AnsiToWide(pattern);
        filter.replacement = text::AnsiToWide(profile::GetString(file, section, "Replace", ""));
        filters.push_back(std::move(filter));
    }
    // The file is read before the lock is taken, so other threads see either the whole old list or
    // the whole new one.
    std::lock_guard lock(listMutex_);
    file_ = file;
    filters_ = std::move(filters);
    nextCommand_ = command;
}

std::vector<HtmlFilter> HtmlFilterList::Filters() const {
    std::lock_guard lock(listMutex_);
    return filters_;
}

int HtmlFilterList::NextCommand() const {
    std::lock_guard lock(listMutex_);
    return nextCommand_;
}

bool HtmlFilterList::ToggleByCommand(int number) {
    std::lock_guard lock(listMutex_);
    // The range also covers the numbers of skipped sections; for those the loop below finds
    // nothing and the answer is false.
    if (number < kFirstFilterCommand || number >= nextCommand_) {
        return false;
    }
    for (HtmlFilter& filter : filters_) {
        if (filter.command == number) {
            filter.on = !filter.on;
            return true;
        }
    }
    return false;
}

bool HtmlFilterList::AnyOn() const {
    std::lock_guard lock(listMutex_);
    for (const HtmlFilter& filter : filters_) {
        if (filter.on) {
            return true;
        }
    }
    return false;
}

std::u16string HtmlFilterList::Apply(std::u16string text) {
    std::vector<HtmlFilter> active;
    {
        std::lock_guard lock(listMutex_);
        for (const HtmlFilter& filter : filters_) {
            if (filter.on) {
                active.push_back(filter);
            }
        }
    }
    if (active.empty()) {
        return text;
    }
    std::lock_guard lock(regexpMutex_);
    if (!regexp_) {
        return text;
    }
    for (const HtmlFilter& filter : active) {
        try {
            // The object is shared, so its settings are made anew for each filter. Each result is
            // the input of the next filter, and text is assigned only once Replace has returned.
            regexp_->SetGlobal(true);
            regexp_->SetIgnoreCase(filter.ignoreCase);
            regexp_->SetPattern(filter.pattern);
            text = regexp_->Replace(text, filter.replacement);
        } catch (const std::exception&) {
            // An invalid pattern, the match limit or a result too large to build: this filter
            // leaves the text alone and the next one still runs.
        }
    }
    return text;
}

bool HtmlFilterList::SaveApplyFlags() const {
    std::lock_guard lock(listMutex_);
    bool ok = true;
    for (const HtmlFilter& filter : filters_) {
        // The write stands left of && so that it still runs after an earlier one has failed.
        ok = profile::WriteString(file_, filter.section, std::string("Apply"),
                                  std::string(filter.on ? "1" : "0")) &&
             ok;
    }
    return ok;
}

namespace {

std::mutex processMutex;
std::unique_ptr<HtmlFilterList> processList;

}  // namespace

bool LoadFilters() {
    return LoadFilters(common::HtmlFilterFile());
}

bool LoadFilters(const std::filesystem::path& file) {
    // Held for the whole load, so two threads cannot both build a list. Once a list exists, later
    // calls succeed without looking at their file.
    std::lock_guard lock(processMutex);
    if (processList) {
        return true;
    }
    std::unique_ptr<regexp::RegExp> regexp;
    try {
        regexp = regexp::CreateRegExp();
    } catch (const std::exception&) {
        return false;
    }
    if (!regexp) {
        return false;
    }
    auto list = std::make_unique<HtmlFilterList>(std::move(regexp));
    list->Load(file);
    processList = std::move(list);
    return true;
}

HtmlFilterList* ProcessFilters() {
    std::lock_guard lock(processMutex);
    return processList.get();
}

}  // namespace kavo::pagetools
