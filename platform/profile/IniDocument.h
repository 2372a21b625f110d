#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::profile::detail {

// An INI file as its lines, so that everything the edits do not touch is written back as it was.
class IniDocument {
  public:
    static IniDocument Parse(std::string_view bytes);
    std::string Serialize() const;

    // The value text (trimmed, one pair of surrounding double quotes removed), or nullopt.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);
    bool RemoveKey(std::string_view section, std::string_view key);
    bool RemoveSection(std::string_view section);

    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

  private:
    struct Range {
        size_t header;  // index of the "[...]" line
        size_t end;     // one past the section's last line
    };
    std::optional<Range> FindSection(std::string_view section) const;
    std::optional<size_t> FindKey(const Range& range, std::string_view key) const;

    std::vector<std::string> lines_;
    std::string lineEnd_ = "\n";
    bool bom_ = false;
};

// Line kinds, shared by the reader and the writer.
std::optional<std::string_view> SectionNameOf(std::string_view line);
// The key and value of a "key=value" line (not a comment); nullopt for other lines.
std::optional<std::pair<std::string_view, std::string_view>> KeyValueOf(std::string_view line);

}  // namespace kavo::profile::detail
