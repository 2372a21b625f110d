#include "server/engine/AllowList.h"

#include <algorithm>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "platform/file/FileLock.h"
#include "platform/text/MbcsString.h"

namespace kavo::engine {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads the file as text in pieces of at most `pieceBytes` bytes, as a line reader with a buffer
// of pieceBytes + 1 does: a longer line goes on in the next piece. CR LF reads as LF. Each piece
// keeps its line feed when it has one.
class PieceReader {
  public:
    PieceReader(std::FILE* file, std::size_t pieceBytes) : file_(file), pieceBytes_(pieceBytes) {}

    bool Next(std::string& piece) {
        piece.clear();
        while (piece.size() < pieceBytes_) {
            int c = std::getc(file_);
            if (c == EOF) {
                break;
            }
            if (c == '\r') {
                const int next = std::getc(file_);
                if (next == '\n') {
                    c = '\n';
                } else if (next != EOF) {
                    std::ungetc(next, file_);
                }
            }
            piece.push_back(static_cast<char>(c));
            if (c == '\n') {
                break;
            }
        }
        return !piece.empty();
    }

  private:
    std::FILE* file_;
    std::size_t pieceBytes_;
};

// The standard wildcard match (star: any run, empty included), with one remembered star to go
// back to: linear in practice, never exponential.
bool WildcardMatch(std::string_view p, std::string_view t) {
    std::size_t pi = 0;
    std::size_t ti = 0;
    std::size_t star = std::string_view::npos;
    std::size_t mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == AllowList::kAnyRun) {
            star = pi++;
            mark = ti;
        } else if (pi < p.size() && (p[pi] == AllowList::kAnyByte || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == AllowList::kAnyRun) {
        ++pi;
    }
    return pi == p.size();
}

}  // namespace

AllowList::AllowList(std::filesystem::path file, std::size_t maxEntries)
    : file_(std::move(file)), maxEntries_(maxEntries) {}

std::string AllowList::Compile(std::string_view line, bool* wildcard) {
    const std::string lower = text::ToLowerAnsi(line);
    std::string out;
    out.reserve(lower.size());
    bool any = false;
    for (std::size_t i = 0; i < lower.size();) {
        const std::size_t len = text::CharLength(lower, i);
        if (len == 2) {
            // A double-byte character: its trail byte may be 0x5C and is no escape.
            out.append(lower, i, 2);
        } else if (lower[i] == '\\' && i + 1 < lower.size()) {
            const std::size_t next = text::CharLength(lower, i + 1);
            out.append(lower, i + 1, next);
            i += 1 + next;
            continue;
        } else if (lower[i] == '?') {
            out.push_back(kAnyByte);
            any = true;
        } else if (lower[i] == '*') {
            out.push_back(kAnyRun);
            any = true;
        } else {
            out.push_back(lower[i]);
        }
        i += len;
    }
    if (wildcard) {
        *wildcard = any;
    }
    return out;
}

bool AllowList::Match(std::string_view pattern, std::string_view text) {
    // Once the text is used up, the pattern may only have a single star left: a final run of two
    // or more stars therefore needs one byte at least, and reads as "?" followed by "*".
    std::size_t core = pattern.size();
    while (core > 0 && pattern[core - 1] == kAnyRun) {
        --core;
    }
    if (pattern.size() - core < 2) {
        return WildcardMatch(pattern, text);
    }
    std::string rewritten(pattern.substr(0, core));
    rewritten.push_back(kAnyByte);
    rewritten.push_back(kAnyRun);
    return WildcardMatch(rewritten, text);
}

std::string AllowList::Escape(std::string_view url) {
    std::string out;
    out.reserve(url.size() + 8);
    for (std::size_t i = 0; i < url.size();) {
        const std::size_t len = text::CharLength(url, i);
        if (len == 1 && (url[i] == '\\' || url[i] == '*' || url[i] == '?')) {
            out.push_back('\\');
        }
        out.append(url, i, len);
        i += len;
    }
    return out;
}

void AllowList::Load() {
    File file(std::fopen(file_.c_str(), "rb"));
    if (!file) {
        return;
    }
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) != 0) {
        return;
    }
    // Nanoseconds and size, so that a rewrite within the same second is seen too.
    const FileStamp stamp{
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        static_cast<std::uintmax_t>(st.st_size)};
    if (stamp_ && !(stamp.mtimeNs > stamp_->mtimeNs ||
                    (stamp.mtimeNs == stamp_->mtimeNs && stamp.size != stamp_->size))) {
        return;
    }
    stamp_ = stamp;
    entries_.clear();

    PieceReader reader(file.get(), kPieceBytes);
    std::string piece;
    while (entries_.size() < maxEntries_ && reader.Next(piece)) {
        if (piece[0] == '\n' || piece[0] == ';') {
            continue;
        }
        if (piece.back() == '\n') {
            piece.pop_back();
        }
        Entry entry;
        entry.pattern = Compile(piece, &entry.wildcard);
        entries_.push_back(std::move(entry));
    }
}

bool AllowList::IsAllowed(std::string_view url) const {
    const std::string lower = text::ToLowerAnsi(url);
    for (const Entry& entry : entries_) {
        if (entry.wildcard ? Match(entry.pattern, lower) : entry.pattern == lower) {
            return true;
        }
    }
    return false;
}

bool AllowList::Add(std::string_view url) {
    const std::string line = Escape(url);
    // The reader would cut a longer line into several patterns, none of them this URL; a line
    // break inside the address would add patterns nobody asked for.
    if (line.size() >= kPieceBytes ||
        std::any_of(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; })) {
        return false;
    }
    {
        file::FileLock lock(file_);
        File file(std::fopen(file_.c_str(), "a+b"));
        if (!file) {
            return false;
        }
        bool needsLineFeed = true;
        if (std::fseek(file.get(), -1, SEEK_END) == 0) {
            needsLineFeed = std::getc(file.get()) != '\n';
        }
        std::string bytes;
        if (needsLineFeed) {
            bytes.push_back('\n');
        }
        bytes += line;
        bytes.push_back('\n');
        std::fseek(file.get(), 0, SEEK_END);
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    }
    Entry entry;
    entry.pattern = Compile(line, &entry.wildcard);
    entries_.push_back(std::move(entry));
    return true;
}

}  // namespace kavo::engine
