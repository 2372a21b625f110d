#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/ItemList.h"
#include "server/engine/TargetItem.h"

namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::engine {

// What reading the data file gave, without showing anything: the items in file order, or the
// reason of the failure (CP932: the parser's reason or the XML service's description).
struct DataFileReadResult {
    bool ok = false;
    std::vector<TargetItemRef> items;
    std::string reason;
};

// Reads the items of a data file from its path or its bytes. `utcOffsetSeconds` is local time
// minus UTC for the dates in the file.
[[nodiscard]] DataFileReadResult ReadTargetData(const std::filesystem::path& path,
                                                std::int32_t utcOffsetSeconds);
[[nodiscard]] DataFileReadResult ParseTargetData(std::string_view bytes,
                                                 std::int32_t utcOffsetSeconds);

// The bytes of a data file holding the items of `list`, built on the template document; nullopt
// with `reason` (CP932) when the template has no root element or a password cannot be protected.
[[nodiscard]] std::optional<std::string> BuildTargetData(const std::filesystem::path& templatePath,
                                                         const ItemList& list,
                                                         std::int32_t utcOffsetSeconds,
                                                         std::string* reason);

// "data.xml": every watched page, stored as XML in the user's settings folder. Saving starts from
// the template "root.xml" of the program folder, whose XML declaration (and so the file's
// encoding) the saved file keeps. The file is replaced atomically: a failed or interrupted save
// leaves the previous file whole.
class TargetDataFile {
  public:
    // `templatePath`: "root.xml" beside the programs. `utcOffsetSeconds`: local time minus UTC
    // for the dates in the file; by default the system's offset at the moment of each load or save.
    TargetDataFile(ui::MessageBoxService& messages, std::filesystem::path templatePath,
                   std::optional<std::int32_t> utcOffsetSeconds = std::nullopt);

    // Replaces the items of `list` by those of the file and clears ItemsDirty. On failure shows
    // "OskelのXMLデータの読み込みに失敗しました" with the reason and leaves `list` as it was.
    [[nodiscard]] bool Load(const std::filesystem::path& path, ItemList& list);

    // Writes every item of `list`, front to back, and clears ItemsDirty. On failure shows
    // "OskelのXMLデータの保存に失敗しました" with the reason; ItemsDirty stays set and the file
    // on disk keeps its previous content.
    [[nodiscard]] bool Save(const std::filesystem::path& path, ItemList& list);

  private:
    std::int32_t Offset() const;
    void ShowFailure(std::string_view fixedText, const std::string& reason);

    ui::MessageBoxService& messages_;
    std::filesystem::path templatePath_;
    std::optional<std::int32_t> utcOffsetSeconds_;
};

// The message texts and caption (CP932).
[[nodiscard]] std::string DataFileErrorCaption();
[[nodiscard]] std::string DataFileLoadFailedText();
[[nodiscard]] std::string DataFileSaveFailedText();

}  // namespace kavo::engine
