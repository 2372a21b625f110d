#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::engine {

// The URL allow list: "AllowUrl.txt" in the user folder, one pattern per line (CP932 text, LF or
// CR LF line ends; empty lines and lines starting with ";" are ignored). A pattern matches the
// whole URL without regard to ASCII case: "?" is exactly one byte, "*" any run of bytes, and a
// backslash makes the next character literal ("\?", "\*", "\\"); a backslash at the very end
// stands for itself. Lines longer than 999 bytes are read as several patterns of 999 bytes.
class AllowList {
  public:
    static constexpr std::size_t kPieceBytes = 999;
    // Patterns kept from one file at most; the rest of a larger file is not read.
    static constexpr std::size_t kDefaultMaxEntries = 100000;

    explicit AllowList(std::filesystem::path file, std::size_t maxEntries = kDefaultMaxEntries);

    // Reads the file again when it changed since the last read (a later modification time, or
    // the same time with another size); a file that cannot be opened leaves the list as it is.
    void Load();
    // Whether a pattern matches the URL (CP932).
    [[nodiscard]] bool IsAllowed(std::string_view url) const;
    // Appends the URL, escaped so that it matches only itself, to the file and to the list. A URL
    // whose line would not fit one piece of the reader (kPieceBytes) is refused, and so is every
    // URL when the file cannot be opened: false, and nothing is added.
    bool Add(std::string_view url);

    // The wildcard bytes of a compiled pattern.
    static constexpr char kAnyByte = '\x01';
    static constexpr char kAnyRun = '\x02';
    // A pattern line in compiled form: lower-cased, escapes resolved, "?" as kAnyByte and "*" as
    // kAnyRun; `wildcard` tells whether it holds either.
    [[nodiscard]] static std::string Compile(std::string_view line, bool* wildcard);
    // Matches a compiled pattern against the whole text. A run of two or more stars at the end of
    // the pattern needs at least one byte of text; otherwise "*" matches any run, empty included.
    [[nodiscard]] static bool Match(std::string_view pattern, std::string_view text);
    // The line Add writes for a URL: "\" doubled, then "*" and "?" escaped.
    [[nodiscard]] static std::string Escape(std::string_view url);

    std::size_t size() const { return entries_.size(); }
    const std::filesystem::path& file() const { return file_; }

  private:
    struct Entry {
        std::string pattern;
        bool wildcard = false;
    };
    struct FileStamp {
        std::int64_t mtimeNs = 0;
        std::uintmax_t size = 0;
    };

    std::filesystem::path file_;
    std::size_t maxEntries_;
    std::optional<FileStamp> stamp_;
    std::vector<Entry> entries_;
};

}  // namespace kavo::engine
