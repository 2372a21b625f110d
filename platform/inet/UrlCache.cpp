/*
 * Keeps content on disk by URL: a small text record, named after the hash of the URL's key, points
 * to a content file with a fresh name. A store writes the content first, then replaces the record,
 * and only then removes the content that the old record named. Storing and deleting ask for one
 * lock for the whole folder, while lookups take none and count on records being replaced in one
 * step. Each successful store ends by trimming the folder to the size cap.
 */
#include "platform/inet/UrlCache.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/file/AtomicFile.h"
#include "platform/file/FileLock.h"
#include "platform/file/PlatformDir.h"
#include "platform/inet/Url.h"

namespace kavo::inet {

namespace fs = std::filesystem;
using std::chrono::sys_seconds;

namespace {

// The first line of every record. A file that begins otherwise reads as no record, so changing
// this text turns all stored entries into misses.
constexpr std::string_view kMagic = "KAVO-URLCACHE 1";
constexpr std::string_view kRecordSuffix = ".entry";
constexpr std::string_view kBodySuffix = ".body";
// A record is a few short lines; anything bigger is not one of ours.
constexpr std::uintmax_t kMaxRecordSize = 64 * 1024;

std::string Hex(const unsigned char* bytes, std::size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    return out;
}

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A SHA-256 digest is 32 bytes, so the name has 64 hex digits however long the URL is.
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(digest, length);
}

// The key of a URL: canonical, without the fragment.
std::optional<std::string> Key(std::string_view url) {
    std::optional<std::string> canonical = CanonicalizeUrl(url);
    if (!canonical) {
        return std::nullopt;
    }
    // Without a '#' find gives npos, and erase throws for a position past the end; min turns that
    // into the size, where nothing is erased.
    canonical->erase(std::min(canonical->find('#'), canonical->size()));
    return canonical;
}

std::optional<long long> ToNumber(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end has to be compared too:
    // "12x" is refused, not read as 12.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

struct Record {
    UrlCacheEntry entry;
    std::string body;  // file name of the content inside the store
};

// One name and value to a line, read back by ReadRecord under the same names. The URL cannot break
// the layout, because the canonical form escapes line ends.
std::string FormatRecord(const Record& r) {
    std::ostringstream out;
    out << kMagic << "\nurl " << r.entry.url << "\nlast-modified ";
    if (r.entry.lastModified) {
        out << r.entry.lastModified->time_since_epoch().count();
    } else {
        out << "-";
    }
    out << "\nsize " << r.entry.size << "\nwritten " << r.entry.written.time_since_epoch().count()
        << "\ncontent " << r.body << "\n";
    return out.str();
}

std::optional<Record> ReadRecord(const fs::path& file, const fs::path& dir) {
    std::error_code ec;
    // The size is checked first, so that a big stray file is not loaded into memory.
    std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxRecordSize) {
        return std::nullopt;
    }
    std::optional<std::string> text = kavo::file::ReadWholeFile(file);
    if (!text) {
        return std::nullopt;
    }
    std::istringstream in(*text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic) {
        return std::nullopt;
    }
    Record r;
    // These four lines are required. last-modified is not among them: a missing line and "-" both
    // leave the time unset.
    bool haveUrl = false, haveSize = false, haveWritten = false, haveBody = false;
    while (std::getline(in, line)) {
        // Only the first space divides, so a value may hold more of them. A line without a space
        // spoils the whole record, while an unknown name is passed over.
        std::size_t space = line.find(' ');
        if (space == std::string::npos) {
            return std::nullopt;
        }
        std::string_view name = std::string_view(line).substr(0, space);
        std::string_view value = std::string_view(line).substr(space + 1);
        if (name == "url") {
            r.entry.url = value;
            haveUrl = true;
        } else if (name == "last-modified") {
            if (value != "-") {
                std::optional<long long> t = ToNumber(value);
                if (!t) {
                    return std::nullopt;
                }
                r.entry.lastModified = sys_seconds(std::chrono::seconds(*t));
            }
        } else if (name == "size") {
            std::optional<long long> n = ToNumber(value);
            if (!n || *n < 0) {
                return std::nullopt;
            }
            r.entry.size = static_cast<std::uint64_t>(*n);
            haveSize = true;
        } else if (name == "written") {
            std::optional<long long> t = ToNumber(value);
            if (!t) {
                return std::nullopt;
            }
            r.entry.written = sys_seconds(std::chrono::seconds(*t));
            haveWritten = true;
        } else if (name == "content") {
            // Only a plain file name inside the store; a damaged record must not point elsewhere.
            if (value.empty() || value.find('/') != std::string_view::npos || value == "." ||
                value == ".." || !value.ends_with(kBodySuffix)) {
                return std::nullopt;
            }
            r.body = value;
            haveBody = true;
        }
    }
    if (!haveUrl || !haveSize || !haveWritten || !haveBody) {
        return std::nullopt;
    }
    // The path is built from the folder in use; the record itself holds only the file name.
    r.entry.contentPath = dir / r.body;
    return r;
}

// A fresh name for every store means that new content does not overwrite the file which the
// current record still names.
std::string NewBodyName(const std::string& hash) {
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1) {
        // Uniqueness only has to hold within the store lock; the clock is enough then.
        auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        return hash + "." + std::to_string(now) + std::string(kBodySuffix);
    }
    return hash + "." + Hex(random, sizeof random) + std::string(kBodySuffix);
}

sys_seconds Now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Moves or copies `source` to `target` (same folder as the store), leaving no half file at
// `target`.
bool MoveInto(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    // A rename cannot cross file systems; when it fails, the bytes are copied through an atomic
    // write instead.
    fs::rename(source, target, ec);
    if (!ec) {
        return true;
    }
    std::optional<std::string> bytes = kavo::file::ReadWholeFile(source);
    if (!bytes || !kavo::file::WriteFileAtomically(target, *bytes)) {
        return false;
    }
    // The content is already complete at the target, so a source that cannot be removed still
    // counts as success.
    fs::remove(source, ec);
    return true;
}

}  // namespace

fs::path DefaultUrlCacheDir() {
    return file::PlatformDir() / "UrlCache";
}

// Does not touch the disk; the folder is made by the first store.
UrlCache::UrlCache(fs::path dir, std::uint64_t sizeCap) : dir_(std::move(dir)), sizeCap_(sizeCap) {}

std::optional<UrlCacheEntry> UrlCache::FindEntry(std::string_view url) const {
    std::optional<std::string> key = Key(url);
    if (!key) {
        return std::nullopt;
    }
    std::optional<Record> r =
        ReadRecord(dir_ / (Sha256Hex(*key) + std::string(kRecordSuffix)), dir_);
    // A hash collision or a record written under another name reads as a miss.
    if (!r || r->entry.url != *key) {
        return std::nullopt;
    }
    return r->entry;
}

std::optional<std::string> UrlCache::ReadContent(const UrlCacheEntry& entry) const {
    std::optional<std::string> bytes = kavo::file::ReadWholeFile(entry.contentPath);
    // Lookups hold no lock, so the content may have been replaced or trimmed since the entry was
    // found. A missing file or one of another size reads as a miss.
    if (!bytes || bytes->size() != entry.size) {
        return std::nullopt;
    }
    return bytes;
}

bool UrlCache::PutEntry(std::string_view url, std::string_view content,
                        std::optional<sys_seconds> lastModified) {
    // Trim spares the entry just written, so content over the cap has to be refused here;
    // otherwise the store would stay over its cap.
    if (content.size() > sizeCap_) {
        return false;
    }
    std::optional<std::string> key = Key(url);
    if (!key) {
        return false;
    }
    std::error_code ec;
    // The folder must exist before the lock file can be opened in it. The error is not tested,
    // because the content write below fails as well when there is no folder.
    fs::create_directories(dir_, ec);
    // Taken before the content is written and held until Commit returns. Between content and
    // record the new file is named by no record, and a Trim in another process would remove it.
    kavo::file::FileLock lock(dir_ / "store");
    std::string hash = Sha256Hex(*key);
    std::string body = NewBodyName(hash);
    if (!kavo::file::WriteFileAtomically(dir_ / body, content)) {
        return false;
    }
    return Commit(*key, hash, body, content.size(), lastModified);
}

bool UrlCache::PutEntryFile(std::string_view url, const fs::path& source,
                            std::optional<sys_seconds> lastModified) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(source, ec);
    std::optional<std::string> key = Key(url);
    // Everything that can refuse the call is tested before the source is moved, so a refused file
    // stays where it was.
    if (ec || !key || size > sizeCap_) {
        return false;
    }
    fs::create_directories(dir_, ec);
    kavo::file::FileLock lock(dir_ / "store");
    std::string hash = Sha256Hex(*key);
    std::string body = NewBodyName(hash);
    if (!MoveInto(source, dir_ / body)) {
        return false;
    }
    return Commit(*key, hash, body, size, lastModified);
}

// Called with the store lock held, after the content file `body` is in place.
bool UrlCache::Commit(const std::string& key, const std::string& hash, const std::string& body,
                      std::uint64_t size, std::optional<sys_seconds> lastModified) {
    fs::path recordFile = dir_ / (hash + std::string(kRecordSuffix));
    // Read before the record is overwritten, which would lose the name of the old content file.
    std::optional<Record> old = ReadRecord(recordFile, dir_);
    Record r;
    r.entry.url = key;
    r.entry.lastModified = lastModified;
    r.entry.size = size;
    r.entry.written = Now();
    r.body = body;
    std::error_code ec;
    if (!kavo::file::WriteFileAtomically(recordFile, FormatRecord(r))) {
        // Without its record the new content is of no use. The old record is still in place, and
        // so is the content it names.
        fs::remove(dir_ / body, ec);
        return false;
    }
    // Only now does no record name the old content. Removing it before the new record was written
    // could leave, after a crash, a record that points to a missing file.
    if (old && old->body != body) {
        fs::remove(dir_ / old->body, ec);
    }
    Trim(body);
    return true;
}

bool UrlCache::DeleteEntry(std::string_view url) {
    std::optional<std::string> key = Key(url);
    if (!key) {
        return false;
    }
    kavo::file::FileLock lock(dir_ / "store");
    fs::path recordFile = dir_ / (Sha256Hex(*key) + std::string(kRecordSuffix));
    // Read under the lock, so the record compared with the key is the one that gets removed.
    std::optional<Record> r = ReadRecord(recordFile, dir_);
    if (!r || r->entry.url != *key) {
        return false;
    }
    std::error_code ec;
    // The record goes first: if the process dies in between, what stays is an unnamed content
    // file, which a later Trim clears away.
    fs::remove(recordFile, ec);
    fs::remove(r->entry.contentPath, ec);
    return !ec;
}

// Called with the store lock held: removes the oldest entries while the content kept is over
// the cap (never the entry just written, `keep`), and content files no record names (left by a
// process that died between writing content and record).
void UrlCache::Trim(const std::string& keep) {
    struct Item {
        fs::path record;
        Record r;
    };
    std::vector<Item> items;
    std::set<std::string> named;
    std::vector<fs::path> bodies;
    std::error_code ec;
    // The whole folder is listed before anything is removed, because a content file may turn up
    // before the record that names it. A folder that cannot be opened gives an empty list.
    for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec)) {
        std::string name = e.path().filename().string();
        if (name.ends_with(kRecordSuffix)) {
            if (std::optional<Record> r = ReadRecord(e.path(), dir_)) {
                named.insert(r->body);
                items.push_back({e.path(), std::move(*r)});
            }
        } else if (name.ends_with(kBodySuffix)) {
            bodies.push_back(e.path());
        }
    }
    for (const fs::path& b : bodies) {
        if (named.count(b.filename().string()) == 0) {
            fs::remove(b, ec);
        }
    }
    std::uint64_t total = 0;
    for (const Item& i : items) {
        total += i.r.entry.size;
    }
    // Oldest first by the time of writing. Lookups do not change that time, so entries leave in
    // the order they were stored, not by last use.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.r.entry.written < b.r.entry.written; });
    for (const Item& i : items) {
        // With a cap of 100 and entries of 50, 40 and 30 from old to new, the total is 120;
        // dropping the 50 leaves 70, and the loop stops.
        if (total <= sizeCap_) {
            break;
        }
        if (i.r.body == keep) {
            continue;
        }
        fs::remove(i.record, ec);
        fs::remove(i.r.entry.contentPath, ec);
        total -= i.r.entry.size;
    }
}

}  // namespace kavo::inet
