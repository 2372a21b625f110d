/*
 * Shows a target item in the page's widgets and writes the edited values back in two steps. Open
 * fills the widgets; Leave stores the name, target URL and filter pattern and may refuse; Apply
 * stores the remaining values and cannot refuse. Both are needed for a complete item, because
 * Apply does not write what Leave stores. The filter list's index is used directly as a
 * FilterMode, which links the list to the stored flags through FilterModeFromFlags and
 * FilterFlagsFor. A mode picked by the user also resets the pattern and its two check boxes, while
 * Open shows the stored ones.
 */
#include "server/settings/ItemPropertySheetMainPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/text/AnsiText.h"
#include "server/settings/ItemPropertySheetFields.h"

namespace kavo::settings {

using fields::MakeLabel;
using fields::Tr;

namespace {

QCheckBox* Check(const char* utf8, const char* objectName, QWidget* parent) {
    auto* box = new QCheckBox(Tr(utf8), parent);
    box->setObjectName(QString::fromLatin1(objectName));
    return box;
}

// The position of an entry is its meaning: the page stores the level as a plain index and casts
// the filter index to FilterMode, so reordering entries changes what is saved.
QComboBox* DropDown(const char* objectName, std::initializer_list<const char*> entries,
                    QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    for (const char* entry : entries) {
        list->addItem(Tr(entry));
    }
    return list;
}

}  // namespace

// The order of the tests matters. FilterFlagsFor writes tag removal together with the delete flag,
// so testing for delete first would show such an item as DeleteMatches. Flags with none of the
// three mode bits, such as ignore-case alone, give None.
FilterMode FilterModeFromFlags(std::uint16_t flags) {
    if ((flags & engine::kFilterTagRemoval) != 0) {
        return FilterMode::RemoveTags;
    }
    if ((flags & engine::kFilterDelete) != 0) {
        return FilterMode::DeleteMatches;
    }
    if ((flags & engine::kFilterExtract) != 0) {
        return FilterMode::ExtractMatches;
    }
    return FilterMode::None;
}

std::uint16_t FilterFlagsFor(FilterMode mode, bool ignoreCase, bool multiple) {
    std::uint16_t flags = 0;
    switch (mode) {
        case FilterMode::None:
            // Returns at once so that the check boxes' flags are not added to a filter that is
            // off.
            return 0;
        case FilterMode::DeleteMatches:
            flags = engine::kFilterDelete;
            break;
        case FilterMode::ExtractMatches:
            flags = engine::kFilterExtract;
            break;
        case FilterMode::RemoveTags:
            flags = engine::kFilterTagRemoval | engine::kFilterDelete;
            break;
    }
    if (ignoreCase) {
        flags |= engine::kFilterIgnoreCase;
    }
    if (multiple) {
        flags |= engine::kFilterGlobal;
    }
    return flags;
}

// Only builds the widgets. The filter list gets its handler in Open, so until then a change of
// mode does not touch the pattern or the check boxes.
ItemPropertySheetMainPage::ItemPropertySheetMainPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainPage"));

    auto* general = new QGroupBox(Tr("全般"), this);
    name_ = fields::MakeTextEdit(general, "nameEdit");
    shortName_ = fields::MakeTextEdit(general, "shortNameEdit");
    level_ = DropDown("levelList", {"低", "中", "高"}, general);
    targetUrl_ = fields::MakeTextEdit(general, "targetUrlEdit");
    openUrl_ = fields::MakeTextEdit(general, "openUrlEdit");
    auto* generalGrid = new QGridLayout(general);
    generalGrid->addWidget(MakeLabel("名前：", name_, general), 0, 0);
    generalGrid->addWidget(name_, 0, 1, 1, 3);
    generalGrid->addWidget(MakeLabel("短縮名：", shortName_, general), 1, 0);
    shortName_->setFixedWidth(160);
    auto* shortRow = new QHBoxLayout;
    shortRow->addWidget(shortName_);
    shortRow->addSpacing(16);
    shortRow->addWidget(MakeLabel("重要度：", level_, general));
    shortRow->addWidget(level_);
    shortRow->addStretch(1);
    generalGrid->addLayout(shortRow, 1, 1, 1, 3);
    generalGrid->addWidget(MakeLabel("チェック対象URL：", targetUrl_, general), 2, 0);
    generalGrid->addWidget(targetUrl_, 2, 1, 1, 3);
    generalGrid->addWidget(MakeLabel("ブラウザで開くURL（省略可能）：", openUrl_, general), 3, 0);
    generalGrid->addWidget(openUrl_, 3, 1, 1, 3);
    generalGrid->setColumnStretch(1, 1);

    auto* check = new QGroupBox(Tr("更新チェック"), this);
    modifiedSince_ = Check("更新日", "modifiedSinceCheck", check);
    contentLength_ = Check("ファイルサイズ", "contentLengthCheck", check);
    digest_ = Check("ファイル内容", "digestCheck", check);
    metaTag_ = Check("METAタグ  <META NAME=\"WWWC\" CONTENT=\"～\">", "metaTagCheck", check);
    hours_ = fields::MakeNumericEdit(check, "hoursEdit", fields::kMaxDigits);
    minutes_ = fields::MakeNumericEdit(check, "minutesEdit", fields::kMaxDigits);
    hours_->setFixedWidth(52);
    minutes_->setFixedWidth(52);
    auto* methods = new QHBoxLayout;
    methods->addWidget(modifiedSince_);
    methods->addWidget(contentLength_);
    methods->addWidget(digest_);
    methods->addWidget(metaTag_);
    methods->addStretch(1);
    auto* interval = new QHBoxLayout;
    interval->addWidget(hours_);
    interval->addWidget(MakeLabel("時間", hours_, check));
    interval->addWidget(minutes_);
    interval->addWidget(MakeLabel("分ごとに更新チェックを自動実行", minutes_, check));
    interval->addStretch(1);
    auto* checkBox = new QVBoxLayout(check);
    checkBox->addLayout(methods);
    checkBox->addLayout(interval);
    checkBox->addWidget(
        new QLabel(Tr("（0時間0分ごとと設定すると自動チェックを行いません）"), check));

    auto* filter =
        new QGroupBox(Tr("フィルタ　（フィルタ適応後にファイルサイズと内容が評価される）"), this);
    // These entries must stay in the order of FilterMode: index 1 is DeleteMatches, 2
    // ExtractMatches and 3 RemoveTags.
    filterMode_ = DropDown("filterModeList",
                           {"使用しない", "マッチ部分削除", "マッチ部分抽出", "タグ削除"}, filter);
    ignoreCase_ = Check("大小文字区別無し", "ignoreCaseCheck", filter);
    multiple_ = Check("複数にマッチ", "multipleCheck", filter);
    pattern_ = fields::MakeTextEdit(filter, "patternEdit");
    auto* filterGrid = new QGridLayout(filter);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(filterMode_);
    modeRow->addSpacing(12);
    modeRow->addWidget(ignoreCase_);
    modeRow->addWidget(multiple_);
    modeRow->addStretch(1);
    filterGrid->addLayout(modeRow, 0, 0, 1, 2);
    filterGrid->addWidget(MakeLabel("正規表現：", pattern_, filter), 1, 0);
    filterGrid->addWidget(pattern_, 1, 1);
    filterGrid->setColumnStretch(1, 1);

    reason_ = new QLabel(this);
    reason_->setObjectName(QStringLiteral("reasonLabel"));
    reason_->setWordWrap(true);
    // Keeps angle brackets in the text from being taken for markup, which QLabel's default format
    // would try to detect.
    reason_->setTextFormat(Qt::PlainText);
    reason_->hide();

    auto* page = new QVBoxLayout(this);
    page->addWidget(general);
    page->addWidget(check);
    page->addWidget(filter);
    page->addWidget(reason_);
    page->addStretch(1);
}

void ItemPropertySheetMainPage::Open(const engine::TargetItem& item) {
    name_->setText(fields::FromAnsi(item.name));
    shortName_->setText(fields::FromAnsi(item.shortName));
    targetUrl_->setText(fields::FromAnsi(item.targetUrl));
    openUrl_->setText(fields::FromAnsi(item.openUrl));
    // A stored level outside the list, such as 3 with its three entries, leaves nothing selected.
    // Apply would then write -1 unless the user picks a level.
    level_->setCurrentIndex(item.level >= 0 && item.level < level_->count() ? item.level : -1);

    const std::uint16_t methods = item.checkState.checkMethods;
    modifiedSince_->setChecked((methods & engine::kCheckModifiedSince) != 0);
    contentLength_->setChecked((methods & engine::kCheckContentLength) != 0);
    digest_->setChecked((methods & engine::kCheckDigest) != 0);
    metaTag_->setChecked((methods & engine::kCheckMetaTag) != 0);

    // The interval is kept in minutes: 135 is shown as 2 hours and 15 minutes.
    fields::SetNumber(hours_, item.interval / 60);
    fields::SetNumber(minutes_, item.interval % 60);

    const std::uint16_t flags = item.checkState.filterFlags;
    const FilterMode mode = FilterModeFromFlags(flags);
    // Drops the connection made by an earlier Open. Otherwise the handler would run while the
    // stored mode is being set, and a second Open would connect it twice.
    disconnect(filterMode_, nullptr, this, nullptr);
    filterMode_->setCurrentIndex(static_cast<int>(mode));
    // The stored pattern is shown as it is, for RemoveTags too; kTagPattern is filled in only when
    // the user picks that mode.
    pattern_->setText(fields::FromAnsi(item.checkState.filterPattern));
    // With no filter both boxes are shown cleared, even if the stored flags still contain the
    // option bits.
    ignoreCase_->setChecked(mode != FilterMode::None && (flags & engine::kFilterIgnoreCase) != 0);
    multiple_->setChecked(mode != FilterMode::None && (flags & engine::kFilterGlobal) != 0);
    EnableFilterControls(mode);
    connect(filterMode_, &QComboBox::currentIndexChanged, this,
            &ItemPropertySheetMainPage::FilterModePicked);

    const std::string reason = engine::ReasonText(item.reason);
    reason_->setText(Tr("前回のチェック：") + fields::FromAnsi(reason));
    // The text above always has its prefix, so the reason itself decides whether the label is
    // shown.
    reason_->setVisible(!reason.empty());
}

// Runs when the mode changes after Open and discards the pattern typed before; going back to the
// earlier mode does not restore it.
void ItemPropertySheetMainPage::FilterModePicked(int index) {
    const auto mode = static_cast<FilterMode>(index);
    if (mode == FilterMode::RemoveTags) {
        multiple_->setChecked(true);
        ignoreCase_->setChecked(false);
        // The match is non-greedy: in "<b>x</b>" it finds "<b>" and "</b>" separately, where a
        // greedy one would take the whole string, text included.
        pattern_->setText(QString::fromLatin1(kTagPattern));
    } else {
        multiple_->setChecked(false);
        ignoreCase_->setChecked(false);
        pattern_->clear();
    }
    EnableFilterControls(mode);
}

// Disabling a field does not empty it, and Leave and Apply still read it. That is how the fixed
// pattern and the ticked multiple box of RemoveTags reach the item.
void ItemPropertySheetMainPage::EnableFilterControls(FilterMode mode) {
    const bool editable = mode == FilterMode::DeleteMatches || mode == FilterMode::ExtractMatches;
    pattern_->setEnabled(editable);
    ignoreCase_->setEnabled(editable);
    multiple_->setEnabled(editable);
}

// Values are stored before they are checked, so `item` may already be changed when a message comes
// back. The checks see the text after the cut, exactly as it would be stored.
std::optional<std::string> ItemPropertySheetMainPage::Leave(engine::TargetItem& item) const {
    item.name = fields::ReadText(name_, fields::kSheetTextBytes);
    item.targetUrl = fields::ReadText(targetUrl_, fields::kSheetTextBytes);
    if (item.name.empty() || item.targetUrl.empty()) {
        return text::FromUtf8("名前とチェック対象URLは必ず設定してください");
    }
    // Without a filter the pattern field is neither read nor checked, and the item keeps the
    // pattern it had; Apply then sets the filter flags to 0.
    if (filterMode_->currentIndex() != static_cast<int>(FilterMode::None)) {
        item.checkState.filterPattern = fields::ReadText(pattern_, fields::kSheetTextBytes);
        if (item.checkState.filterPattern.empty()) {
            return text::FromUtf8("フィルタの正規表現が指定されていません");
        }
        if (fields::HasControlCharacter(item.checkState.filterPattern)) {
            return fields::ControlCharacterMessage();
        }
    }
    // The short name and the URL to open are stored only by Apply, but they are checked here
    // because Apply has no way to refuse them.
    for (const QLineEdit* edit : {name_, shortName_, targetUrl_, openUrl_}) {
        if (fields::HasControlCharacter(fields::ReadText(edit, fields::kSheetTextBytes))) {
            return fields::ControlCharacterMessage();
        }
    }
    return std::nullopt;
}

void ItemPropertySheetMainPage::Apply(engine::TargetItem& item) const {
    item.shortName = fields::ReadText(shortName_, fields::kSheetTextBytes);
    item.level = level_->currentIndex();
    item.openUrl = fields::ReadText(openUrl_, fields::kSheetTextBytes);

    // Built up from zero, so the result holds just the bits of the ticked boxes; with none ticked
    // it is 0.
    std::uint16_t methods = 0;
    if (modifiedSince_->isChecked()) {
        methods |= engine::kCheckModifiedSince;
    }
    if (contentLength_->isChecked()) {
        methods |= engine::kCheckContentLength;
    }
    if (digest_->isChecked()) {
        methods |= engine::kCheckDigest;
    }
    if (metaTag_->isChecked()) {
        methods |= engine::kCheckMetaTag;
    }
    item.checkState.checkMethods = methods;

    // Minutes above 59 count as they are; a sum beyond the 32-bit range is held at its largest.
    const std::uint64_t minutes = std::uint64_t{fields::ReadUnsigned(hours_)} * 60 +
                                  std::uint64_t{fields::ReadUnsigned(minutes_)};
    // 1 hour and 90 minutes are stored as 150 and shown as 2 hours and 30 minutes next time. Even
    // two fields at UINT32_MAX give a sum that fits 64 bits, so it is the clamp, not a wrap, that
    // limits it to 2147483647.
    item.interval = fields::ClampToInt32(minutes);

    const auto mode = static_cast<FilterMode>(filterMode_->currentIndex());
    item.checkState.filterFlags =
        FilterFlagsFor(mode, ignoreCase_->isChecked(), multiple_->isChecked());
}

}  // namespace kavo::settings
