#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::inet {

// What the cache knows of one stored page.
struct UrlCacheEntry {
    std::string url;  // the canonical URL the entry is kept under
    std::optional<std::chrono::sys_seconds> lastModified;  // the server's Last-Modified, if any
    std::uint64_t size = 0;                                // bytes of content
    std::chrono::sys_seconds written{};                    // when the entry was stored
    std::filesystem::path contentPath;  // a file holding exactly the content bytes
};

// The folder of the per-user cache store: $KAVO_PLATFORM_DIR/UrlCache, where KAVO_PLATFORM_DIR
// defaults to ${XDG_DATA_HOME:-~/.local/share}/kavo-platform.
std::filesystem::path DefaultUrlCacheDir();

// The per-user store of fetched pages, shared by every process of the user. Entries are keyed by
// the canonical URL without its fragment. Each entry is a content file plus a small record that
// names it; both are written atomically (temporary file + rename), so a reader in another process
// sees the old entry or the new one, never a mix. A content file found through FindEntry may be
// removed by a later PutEntry/DeleteEntry in another process; reading it then fails like a miss.
class UrlCache {
  public:
    static constexpr std::uint64_t kDefaultSizeCap = 256ull * 1024 * 1024;

    // `sizeCap` bounds the total content kept: storing past it removes the oldest entries first,
    // and a single content larger than the cap is not stored.
    explicit UrlCache(std::filesystem::path dir = DefaultUrlCacheDir(),
                      std::uint64_t sizeCap = kDefaultSizeCap);

    const std::filesystem::path& dir() const { return dir_; }

    // The entry of `url` (canonicalised, fragment cut); nullopt when there is none or its record
    // is damaged.
    [[nodiscard]] std::optional<UrlCacheEntry> FindEntry(std::string_view url) const;

    // The whole content of an entry; nullopt when its file is gone or no longer has the
    // recorded size.
    [[nodiscard]] std::optional<std::string> ReadContent(const UrlCacheEntry& entry) const;

    // Stores (or replaces) the entry of `url`. False when the URL is not absolute, the content is
    // over the cap, or the store cannot be written.
    [[nodiscard]] bool PutEntry(std::string_view url, std::string_view content,
                                std::optional<std::chrono::sys_seconds> lastModified = {});

    // Stores a file already on disk as the content of `url`, moving it into the store (copying
    // when it lives on another file system; the source is then removed).
    [[nodiscard]] bool PutEntryFile(std::string_view url, const std::filesystem::path& source,
                                    std::optional<std::chrono::sys_seconds> lastModified = {});

    // Removes the entry of `url`; false when there was none.
    bool DeleteEntry(std::string_view url);

  private:
    bool Commit(const std::string& key, const std::string& hash, const std::string& body,
                std::uint64_t size, std::optional<std::chrono::sys_seconds> lastModified);
    void Trim(const std::string& keep);

    std::filesystem::path dir_;
    std::uint64_t sizeCap_;
};

}  // namespace kavo::inet
