/*
 * Turns the result of a page check into a reason, and a reason into a stable key or a Japanese
 * sentence. ExplainOutcome compares the detection data from before and after a finished request
 * and leaves failed connections to ExplainFailure; ExplainStartFailure covers requests that did
 * not get going. All of them give a kind plus a detail, and one table then maps the kind to its
 * key and its sentence. The table is UTF-8 while details and finished sentences are CP932, so
 * table text is converted before the two are joined.
 */
#include "server/engine/VerdictReason.h"

#include <array>
#include <cstdio>
#include <utility>

#include "platform/net/NetTypes.h"
#include "platform/text/AnsiText.h"
#include "server/engine/FetchConnection.h"

namespace kavo::engine {
namespace {

// One row of the table behind ReasonKey, ReasonFromKey and ReasonText. A row whose text has no
// "%s" drops the detail when shown.
struct KindInfo {
    ReasonKind kind;
    std::string_view key;
    std::string_view text;  // UTF-8; "%s" takes the detail
};

// Holds one row for each ReasonKind. A new kind needs a row and a larger array size; without a row
// its key would read "none" and its text would be empty. Keys are looked up in both directions, so
// they must stay unique, and changing one makes ReasonFromKey give nullopt for text saved with the
// old key.
constexpr std::array<KindInfo, 22> kKinds{{
    {ReasonKind::None, "none", ""},
    {ReasonKind::LastModified, "last-modified", "更新日が新しくなりました (%s)"},
    {ReasonKind::Size, "size", "ファイルサイズが変わりました (%s バイト)"},
    {ReasonKind::Digest, "digest", "ファイル内容が変わりました"},
    {ReasonKind::Meta, "meta", "METAタグが変わりました (%s)"},
    {ReasonKind::NotModified, "not-modified", "サーバーが未更新と答えました (304)"},
    {ReasonKind::NotNewer, "not-newer", "更新日は新しくなっていません"},
    {ReasonKind::Same, "same", "変化はありませんでした"},
    {ReasonKind::Opened, "opened", "ブラウザで開きました"},
    {ReasonKind::Resolve, "resolve", "名前解決に失敗しました (%s)"},
    {ReasonKind::Connect, "connect", "接続できませんでした (%s)"},
    {ReasonKind::Tls, "tls", "httpsの接続に失敗しました (%s)"},
    {ReasonKind::Send, "send", "要求を送れませんでした"},
    {ReasonKind::Receive, "receive", "応答を最後まで受け取れませんでした"},
    {ReasonKind::HttpStatus, "http-status", "サーバーがエラーを返しました (%s)"},
    {ReasonKind::BadResponse, "bad-response", "応答を読めませんでした"},
    {ReasonKind::HttpsOff, "https-off",
     "httpsのページです (全体の設定で「httpsのページもチェックする」をオンにするとチェックします)"},
    {ReasonKind::BadUrl, "bad-url", "チェックできないURLです"},
    {ReasonKind::TimedOut, "timeout", "タイムアウトしました (%s秒)"},
    {ReasonKind::Cancelled, "cancelled", "チェックを中止しました"},
    {ReasonKind::Offline, "offline", "ネットワークにつながっていません"},
    {ReasonKind::RedirectLoop, "redirect-loop", "同じURLへリダイレクトされました"},
}};

// Searches by value, so the order of the rows does not matter. The pointer leads into static data
// and stays valid.
const KindInfo* Find(ReasonKind kind) {
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) {
            return &info;
        }
    }
    return nullptr;
}

// The socket errors a user meets most, in words; the detail keeps the error's name.
std::string ConnectDetailText(const std::string& detail) {
    // The left side must match the spelling net::ErrorName gives, since that name is what the
    // detail of a Connect reason holds.
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"ConnectionRefused", "接続を拒否されました"},
        {"TimedOut", "応答がありません"},
        {"HostUnreachable", "相手に届きません"},
        {"NetworkUnreachable", "ネットワークに届きません"},
    };
    for (const auto& [name, words] : kWords) {
        if (detail == name) {
            return text::FromUtf8(words);
        }
    }
    // An error not listed is shown by its name. The detail may also be empty, as when no socket
    // could be had.
    return detail;
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

std::string LocalTimeText(const CalendarTime& utc) {
    // If the shifted time cannot be represented, the UTC time is shown instead. With an offset of
    // 32400 seconds, 15:30:00 on 2024/05/01 becomes "2024/05/02 00:30:00".
    const CalendarTime local = AddSeconds(utc, CurrentUtcOffsetSeconds()).value_or(utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.year, local.month,
                  local.day, local.hour, local.minute, local.second);
    return text;
}

// What was not a page of an answer: which step of the connection failed.
VerdictReason ExplainFailure(FetchOutcome outcome, const FetchDiagnosis& diagnosis) {
    switch (outcome) {
        case FetchOutcome::ResolveFailed:
            return {ReasonKind::Resolve, diagnosis.host};
        case FetchOutcome::ConnectFailed:
        case FetchOutcome::SelectFailed:
            // TLS trouble arrives under the same outcomes as a plain connect failure, and only the
            // TLS error text tells them apart. It must be tested first, or it would be reported as
            // a socket error.
            if (!diagnosis.tlsError.empty()) {
                return {ReasonKind::Tls, diagnosis.tlsError};
            }
            return {ReasonKind::Connect, net::ErrorName(diagnosis.netError)};
        case FetchOutcome::SendFailed:
            return {ReasonKind::Send, {}};
        case FetchOutcome::ReceiveFailed:
            return {ReasonKind::Receive, {}};
        case FetchOutcome::BadResponse:
            // A status such as 404 is itself the reason. With 200 or one of the redirects listed
            // here the status was acceptable, so the fault lies in reading the answer; 0 means
            // there is no status to show.
            if (diagnosis.status != 0 && diagnosis.status != 200 && diagnosis.status != 301 &&
                diagnosis.status != 302 && diagnosis.status != 307) {
                return {ReasonKind::HttpStatus, diagnosis.statusLine};
            }
            return {ReasonKind::BadResponse, {}};
        default:
            return {ReasonKind::BadResponse, {}};
    }
}

}  // namespace

std::string_view ReasonKey(ReasonKind kind) {
    const KindInfo* info = Find(kind);
    return info ? info->key : "none";
}

std::optional<ReasonKind> ReasonFromKey(std::string_view key) {
    for (const KindInfo& info : kKinds) {
        if (info.key == key) {
            return info.kind;
        }
    }
    return std::nullopt;
}

std::string ReasonText(const VerdictReason& reason) {
    const KindInfo* info = Find(reason.kind);
    if (!info || info->text.empty()) {
        return {};
    }
    const std::string pattern = text::FromUtf8(info->text);
    // The search runs on CP932 bytes. '%' is 0x25, below 0x40 where the second bytes of CP932
    // characters begin, so a match cannot start inside a character.
    const std::size_t at = pattern.find("%s");
    if (at == std::string::npos) {
        return pattern;
    }
    const std::string detail =
        reason.kind == ReasonKind::Connect ? ConnectDetailText(reason.detail) : reason.detail;
    // The detail is spliced in rather than used with a printf format, so percent signs in a status
    // line or META text stay plain text. For Size, "100 → 120" ends up inside the brackets before
    // "バイト".
    return pattern.substr(0, at) + detail + pattern.substr(at + 2);
}

VerdictReason ExplainOutcome(FetchOutcome outcome, const CheckState& before,
                             const CheckState& after, const FetchDiagnosis& diagnosis) {
    // The methods that were switched on when the request began decide which differences may be
    // named as the reason.
    const std::uint16_t methods = before.checkMethods;
    if (outcome == FetchOutcome::Changed) {
        // In the order detection decides: the date, the announced size, the META tag, then
        // size and digest of the whole content.
        if ((methods & kCheckModifiedSince) != 0 && IsSet(after.lastModified) &&
            CompareTimes(after.lastModified, before.lastModified) != 0) {
            return {ReasonKind::LastModified, text::FromUtf8(LocalTimeText(after.lastModified))};
        }
        // A size of -1 stands for no earlier size, so there is nothing to compare and the message
        // cannot show -1 as the old value.
        if ((methods & kCheckContentLength) != 0 && before.size != -1 &&
            after.size != before.size) {
            // The arrow is written as its two CP932 bytes because the detail is already in that
            // encoding and is not converted again.
            return {ReasonKind::Size,
                    Number(before.size) + " \x81\xa8 " + Number(after.size)};  // →
        }
        if ((methods & kCheckMetaTag) != 0 && after.metaText != before.metaText) {
            return {ReasonKind::Meta, after.metaText};
        }
        // Reached when none of the enabled cheaper signs differ, which leaves the content itself.
        // A size change seen without kCheckContentLength also ends here.
        return {ReasonKind::Digest, {}};
    }
    if (outcome == FetchOutcome::Unchanged) {
        if (diagnosis.status == 304) {
            return {ReasonKind::NotModified, {}};
        }
        // The new date is measured against the later of the last opening and the last known
        // modification. Opened on May 3, modified on May 1 and now dated May 2, a page is NotNewer
        // because May 2 is not after May 3. If neither date is set, the answer is Same.
        const CalendarTime& base = CompareTimes(before.lastOpened, before.lastModified) > 0
                                       ? before.lastOpened
                                       : before.lastModified;
        if ((methods & kCheckModifiedSince) != 0 && IsSet(after.lastModified) && IsSet(base) &&
            CompareTimes(after.lastModified, base) <= 0) {
            return {ReasonKind::NotNewer, {}};
        }
        return {ReasonKind::Same, {}};
    }
    return ExplainFailure(outcome, diagnosis);
}

VerdictReason ExplainStartFailure(const FetchDiagnosis& diagnosis) {
    switch (diagnosis.start) {
        case FetchDiagnosis::Start::HttpsOff:
            return {ReasonKind::HttpsOff, {}};
        case FetchDiagnosis::Start::Started:
            // A cached address that failed at once.
            return {ReasonKind::Connect, net::ErrorName(diagnosis.netError)};
        case FetchDiagnosis::Start::NoSocket:
            return {ReasonKind::Connect, {}};
        case FetchDiagnosis::Start::BadUrl:
            // Shares the return after the switch, which also serves a start value outside the
            // listed cases.
            break;
    }
    return {ReasonKind::BadUrl, {}};
}

}  // namespace kavo::engine
