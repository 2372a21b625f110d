/*
 * Builds the texts of the download dialog from byte counts, rates and addresses. Japanese literals
 * pass through Cp932, while digits and unit names are ASCII and are joined unconverted. The longer
 * texts are put together from the smaller helpers for sizes, rates and percentages. No state is
 * kept between calls.
 */
#include "downloader/ProgressText.h"

#include <cstdio>

#include "platform/text/AnsiText.h"

namespace kavo::downloader {

namespace {

std::string Cp932(std::string_view utf8) {
    return text::FromUtf8(utf8);
}

// Cuts `text` to at most `limit` bytes without splitting a double-byte character.
std::string CutToBytes(const std::string& text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        const auto lead = static_cast<unsigned char>(text[end]);
        // The lead byte ranges of CP932. The second byte may look like ASCII, so it has to be
        // skipped together with its lead.
        const bool doubleByte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        // A lead byte at the very end has no partner and counts as one byte.
        const std::size_t width = doubleByte && end + 1 < text.size() ? 2 : 1;
        // With a limit of 259 and 258 bytes taken, a double-byte character would reach 260, so the
        // result stays at 258 bytes.
        if (end + width > limit) {
            break;
        }
        end += width;
    }
    return text.substr(0, end);
}

}  // namespace

std::string FileNameFromAddress(std::string_view address) {
    const std::size_t slash = address.rfind('/');
    std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
    name = name.substr(0, name.find_first_of("#?"));
    std::string clean;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            continue;
        }
        clean += c;
    }
    // Tested after the cleaning, since dropping a backslash can turn ".\." into "..".
    if (clean == "." || clean == "..") {
        return {};
    }
    return CutToBytes(clean, kMaxFileName);
}

std::string FormatByteSize(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + Cp932(" バイト");
    }
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Moves up at 1000, not 1024, so that no fourth digit is needed: 1024000 bytes are 1000 KB and
    // become "0.97 MB".
    while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    // Three significant digits, cut: 1.299 KB is "1.29 KB" as the shell shows it.
    char number[32];
    if (value < 10.0) {
        std::snprintf(number, sizeof number, "%.2f",
                      static_cast<double>(static_cast<std::uint64_t>(value * 100)) / 100);
    } else if (value < 100.0) {
        std::snprintf(number, sizeof number, "%.1f",
                      static_cast<double>(static_cast<std::uint64_t>(value * 10)) / 10);
    } else {
        std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(value));
    }
    return std::string(number) + " " + kUnits[unit];
}

std::string RateText(std::uint64_t bytesPerSecond) {
    if (bytesPerSecond >= 1024) {
        // Whole KB, cut: 2047 gives "1KB/sec".
        return std::to_string(bytesPerSecond / 1024) + "KB/sec";
    }
    return std::to_string(bytesPerSecond) + "Byte/sec";
}

std::string RemainingText(std::uint64_t received, std::uint64_t total,
                          std::uint64_t bytesPerSecond) {
    const std::string rate = RateText(bytesPerSecond);
    // Also keeps a zero rate away from the division below.
    if (total == 0 || bytesPerSecond == 0) {
        return Cp932("不明 (") + rate + ")";
    }
    // More bytes than announced count as nothing left, where a plain subtraction would wrap.
    const std::uint64_t left = total > received ? total - received : 0;
    const std::uint64_t seconds = left / bytesPerSecond;
    // 1000000 bytes left at 8000 per second are 125 seconds, shown as 2 分 5 秒 (7KB/sec).
    if (seconds >= 60) {
        return std::to_string(seconds / 60) + Cp932(" 分 ") + std::to_string(seconds % 60) +
               Cp932(" 秒 (") + rate + ")";
    }
    return std::to_string(seconds) + Cp932(" 秒 (") + rate + ")";
}

double Percent(std::uint64_t received, std::uint64_t total) {
    if (total == 0) {
        return 0.0;
    }
    // Multiplied as double, so a large count cannot overflow. The result passes 100 when more than
    // the total arrived; ProgressDisplay caps it for the bar.
    return static_cast<double>(received) * 100.0 / static_cast<double>(total);
}

std::string StatusText(std::uint64_t received, std::uint64_t total) {
    if (total == 0) {
        return FormatByteSize(received) + Cp932(" DL完了 (ファイルサイズ不明)");
    }
    char percent[32];
    std::snprintf(percent, sizeof percent, "%0.1f%%", Percent(received, total));
    return FormatByteSize(total) + Cp932(" 中 ") + FormatByteSize(received) + Cp932(" DL完了 (") +
           percent + ")";
}

std::string ProgressCaption(std::uint64_t received, std::uint64_t total,
                            const std::string& fileName) {
    if (total == 0) {
        return fileName;
    }
    // The cast cuts the fraction, so 99.9 shows as "99%".
    return std::to_string(static_cast<int>(Percent(received, total))) + "% " + fileName;
}

std::string DialogCaption() {
    return Cp932("ファイルのDL");
}
std::string UnknownText() {
    return Cp932("不明");
}
std::string DoneText() {
    return Cp932("DL完了");
}
std::string CloseButtonText() {
    return Cp932("閉じる");
}
std::string FailureText(const std::string& address) {
    // Only the literal is converted; the address is expected in CP932 already, as main passes it.
    return address + Cp932("の\nダウンロードに失敗しました。");
}
std::string FailureCaption() {
    return Cp932("ダウンロードエラー");
}
std::string SaveDialogTitle() {
    return Cp932("ファイルの保存場所指定");
}

}  // namespace kavo::downloader
