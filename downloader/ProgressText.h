#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The texts of the download dialog, CP932 bytes.
namespace kavo::downloader {

// Longest file name taken from an address, in characters (bytes here: the address is ASCII once
// canonicalised).
inline constexpr std::size_t kMaxFileName = 259;

// The file name an address offers: the text after its last "/", cut at the first "#" or "?".
// It only pre-fills the save dialog, but it must still name a file inside the folder shown
// there: control bytes and backslashes are dropped, "." and ".." give no name, and a name longer
// than kMaxFileName is cut (never inside a double-byte character).
std::string FileNameFromAddress(std::string_view address);

// A byte count as the shell writes it for people: "532 バイト", "1.30 KB", "13.0 MB", "130 GB"
// (three significant digits, cut rather than rounded).
std::string FormatByteSize(std::uint64_t bytes);

// "%dKB/sec" (rate / 1024) from 1024 bytes per second on, "%dByte/sec" below.
std::string RateText(std::uint64_t bytesPerSecond);

// The remaining time: "%d 分 %d 秒 (rate)" from a minute on, "%d 秒 (rate)" below; "不明 (rate)"
// when the total is unknown (0) or the rate is 0.
std::string RemainingText(std::uint64_t received, std::uint64_t total,
                          std::uint64_t bytesPerSecond);

// "total 中 received DL完了 (12.3%)" with a known total, "received DL完了 (ファイルサイズ不明)"
// without.
std::string StatusText(std::uint64_t received, std::uint64_t total);

// The caption during the download: "%d%% name" with a known total, else the name.
std::string ProgressCaption(std::uint64_t received, std::uint64_t total,
                            const std::string& fileName);

// received * 100 / total, 0 when the total is unknown.
double Percent(std::uint64_t received, std::uint64_t total);

// Fixed texts.
std::string DialogCaption();                          // "ファイルのDL"
std::string UnknownText();                            // "不明"
std::string DoneText();                               // "DL完了"
std::string CloseButtonText();                        // "閉じる"
std::string FailureText(const std::string& address);  // "<address>の\nダウンロードに失敗しました。"
std::string FailureCaption();                         // "ダウンロードエラー"
std::string SaveDialogTitle();                        // "ファイルの保存場所指定"

}  // namespace kavo::downloader
