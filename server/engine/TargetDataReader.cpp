// Reading the data file: one pass of the XML service's streaming reader straight into the
// items, so that loading holds the items and one item's texts, never the document's tree.
#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "common/CredentialForms.h"
#include "platform/text/AnsiText.h"
#include "platform/text/AsciiText.h"
#include "platform/xml/XmlStream.h"
#include "server/engine/TargetDataFile.h"

namespace kavo::engine {
namespace {

using common::DecodeComplementHex;
using common::DecodeProtectedPassword;

// The longest text one element may hold, as the tree of the XML service allows.
constexpr std::size_t kMaxTextBytes = 10'000'000;

// Decimal text as the C library reads it: leading blanks, an optional sign, digits; anything
// unreadable is 0. Values beyond 32 bits saturate instead of wrapping.
std::int32_t ParseNumber(std::string_view text) {
    text = kavo::text::TrimLeftAscii(text, kavo::text::kAsciiWhiteSpace);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), kCap);
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t SaturatingAdd(std::int32_t a, std::int64_t b) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        a + b, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            out.push_back(c);
        }
    }
    return out;
}

// The texts of one item element, by field.
enum Field : std::uint8_t {
    kName,
    kShortName,
    kTarget,
    kOpenUrl,
    kLevel,
    kFileSize,
    kMd5,
    kMetaTag,
    kResult,
    kInterval,
    kFilterFlags,
    kFilterPattern,
    kIpCache,
    kProxyServer,
    kProxyPort,
    kUserName,
    kPassword,
    kProxyUserName,
    kProxyPassword,
    kModifiedSince,
    kContentLen,
    kDigestMethod,
    kTagMethod,
    kLastOpenDate,  // six fields: year .. second
    kLastModifiedDate = kLastOpenDate + 6,
    kLastCheckDate = kLastModifiedDate + 6,
    kFieldCount = kLastCheckDate + 6,
};

// Elements whose first instance alone counts (a date, "howto", an "authorization"): the item
// reader looks one of them up and reads its children, so later ones are not looked at.
enum Scope : std::uint8_t {
    kNoScope,
    kLastOpenScope,
    kLastModifiedScope,
    kLastCheckScope,
    kHowtoScope,
    kAuthScope,
    kProxyAuthScope,
    kScopeCount,
};

// The element tree of an item, as the reader looks it up: each element that matters, its field
// (a leaf) or its children.
struct Shape {
    std::string_view name;
    int field = -1;  // a leaf: its Field
    Scope scope = kNoScope;
    std::vector<Shape> children;
};

Shape Leaf(std::string_view name, int field) {
    return Shape{name, field, kNoScope, {}};
}

Shape DateOf(std::string_view holder, int firstField, Scope scope) {
    std::vector<Shape> parts;
    int f = firstField;
    for (std::string_view part : {"year", "month", "day", "hour", "minute", "second"}) {
        parts.push_back(Leaf(part, f++));
    }
    return Shape{holder, -1, kNoScope, {Shape{"date", -1, scope, std::move(parts)}}};
}

Shape Authorization(Scope scope, int user, int password) {
    return Shape{"authorization", -1, scope, {Leaf("username", user), Leaf("password", password)}};
}

const Shape& ItemShape() {
    static const Shape item{
        "item",
        -1,
        kNoScope,
        {Leaf("name", kName), Leaf("shortname", kShortName), Leaf("target", kTarget),
         Leaf("openurl", kOpenUrl), Leaf("level", kLevel),
         Shape{"datas",
               -1,
               kNoScope,
               {DateOf("lastopen", kLastOpenDate, kLastOpenScope),
                DateOf("lastmodified", kLastModifiedDate, kLastModifiedScope),
                Leaf("filesize", kFileSize), Leaf("md5", kMd5), Leaf("metatag", kMetaTag)}},
         Shape{"check",
               -1,
               kNoScope,
               {DateOf("lastcheck", kLastCheckDate, kLastCheckScope), Leaf("result", kResult),
                Shape{"howto",
                      -1,
                      kHowtoScope,
                      {Leaf("modifiedsince", kModifiedSince), Leaf("contentlen", kContentLen),
                       Leaf("digest", kDigestMethod), Leaf("tag", kTagMethod)}},
                Leaf("interval", kInterval),
                Shape{"filter",
                      -1,
                      kNoScope,
                      {Leaf("flags", kFilterFlags), Leaf("pattern", kFilterPattern)}}}},
         Shape{"option",
               -1,
               kNoScope,
               {Leaf("ipcache", kIpCache), Authorization(kAuthScope, kUserName, kPassword),
                Shape{"proxy",
                      -1,
                      kNoScope,
                      {Leaf("server", kProxyServer), Leaf("port", kProxyPort),
                       Authorization(kProxyAuthScope, kProxyUserName, kProxyPassword)}}}}}};
    return item;
}

// What one item element held: the text of the first element of each field (UTF-8), and which
// scoped elements were there.
struct ItemTexts {
    std::array<std::optional<std::string>, kFieldCount> fields;
    std::array<bool, kScopeCount> present{};

    const std::optional<std::string>& operator[](int field) const { return fields[field]; }
    std::string Ansi(int field) const {
        if (!fields[field]) {
            return std::string();
        }
        // Japanese text is shorter in CP932 than in UTF-8: keep only the room it needs, since
        // every item holds its texts for the life of the server.
        std::string ansi = text::FromUtf8(*fields[field]);
        if (ansi.capacity() - ansi.size() >= 16) {
            ansi.shrink_to_fit();
        }
        return ansi;
    }
    std::int32_t Number(int field, std::int32_t missing) const {
        return fields[field] ? ParseNumber(*fields[field]) : missing;
    }
};

// A date element's "date" child holds local time; a year of 0, a missing date and a time the
// calendar cannot hold all read as never set.
CalendarTime DateOf(const ItemTexts& texts, Scope scope, int firstField,
                    std::int32_t utcOffsetSeconds) {
    if (!texts.present[scope]) {
        return {};
    }
    CalendarTime local{texts.Number(firstField, 0),     texts.Number(firstField + 1, 0),
                       texts.Number(firstField + 2, 0), texts.Number(firstField + 3, 0),
                       texts.Number(firstField + 4, 0), texts.Number(firstField + 5, 0)};
    if (!IsSet(local)) {
        return {};
    }
    return AddSeconds(local, -std::int64_t{utcOffsetSeconds}).value_or(CalendarTime{});
}

// User name and password under an "authorization" element; the password is read only when the
// user name is there.
void ReadAuthorization(const ItemTexts& texts, Scope scope, int user, int pass,
                       std::string& userName, std::string& password) {
    if (!texts.present[scope] || !texts[user]) {
        return;
    }
    userName = DecodeComplementHex(texts.Ansi(user));
    if (texts[pass]) {
        password = DecodeProtectedPassword(texts.Ansi(pass));
    }
}

TargetItemRef MakeItem(const ItemTexts& texts, std::int32_t utcOffsetSeconds) {
    if (!texts[kName] || !texts[kTarget] || texts[kName]->empty() || texts[kTarget]->empty()) {
        return nullptr;
    }
    TargetItemRef item = MakeTargetItem();
    TargetItem& t = *item;
    CheckState& s = t.checkState;
    t.name = texts.Ansi(kName);
    t.targetUrl = texts.Ansi(kTarget);
    t.shortName = texts.Ansi(kShortName);
    t.openUrl = texts.Ansi(kOpenUrl);
    t.level = SaturatingAdd(texts.Number(kLevel, 0), 1);

    s.lastOpened = DateOf(texts, kLastOpenScope, kLastOpenDate, utcOffsetSeconds);
    s.lastModified = DateOf(texts, kLastModifiedScope, kLastModifiedDate, utcOffsetSeconds);
    s.size = texts.Number(kFileSize, 0);
    if (texts[kMd5]) {
        s.digest = DigestFromText(*texts[kMd5]);
    }
    s.metaText = WithoutBlanks(texts.Ansi(kMetaTag));

    t.lastCheck = DateOf(texts, kLastCheckScope, kLastCheckDate, utcOffsetSeconds);
    t.status = static_cast<ItemStatus>(texts.Number(kResult, 0));
    // The writer lists only the methods that are on, so a "howto" element starts from none;
    // without one the record keeps its default methods.
    if (texts.present[kHowtoScope]) {
        s.checkMethods = 0;
        const std::pair<int, std::uint16_t> methods[] = {{kModifiedSince, kCheckModifiedSince},
                                                         {kContentLen, kCheckContentLength},
                                                         {kDigestMethod, kCheckDigest},
                                                         {kTagMethod, kCheckMetaTag}};
        for (const auto& [field, flag] : methods) {
            if (texts.Number(field, 0) != 0) {
                s.checkMethods |= flag;
            }
        }
    }
    t.interval = texts.Number(kInterval, 120);
    s.filterFlags = static_cast<std::uint16_t>(texts.Number(kFilterFlags, 0));
    s.filterPattern = texts.Ansi(kFilterPattern);

    t.cacheAddress = texts.Number(kIpCache, 0) != 0;
    ItemAccess access;
    ReadAuthorization(texts, kAuthScope, kUserName, kPassword, access.userName, access.password);
    if (texts[kProxyServer]) {
        access.useDefaultProxy = false;
        access.proxyServer = texts.Ansi(kProxyServer);
        access.proxyPort = texts.Number(kProxyPort, 0);
        ReadAuthorization(texts, kProxyAuthScope, kProxyUserName, kProxyPassword,
                          access.proxyUserName, access.proxyPassword);
    }
    t.access.Assign(std::move(access));
    return item;
}

// Follows the element path "oskel/targetdatas/item" and, inside each item, the item's shape.
// Elements outside the shape, and later instances of a scoped element or a field, are passed
// over with all they contain.
class ItemsHandler final : public xml::StreamHandler {
  public:
    explicit ItemsHandler(std::int32_t utcOffsetSeconds) : offset_(utcOffsetSeconds) {}

    std::vector<TargetItemRef> TakeItems() { return std::move(items_); }

    bool StartElement(std::string_view prefix, std::string_view localName) override {
        const std::size_t depth = stack_.size();
        const Shape* shape = nullptr;
        if (capturing_ || !prefix.empty()) {
            // Inside a field's text, or a name the reader never looks for.
        } else if (depth < 3) {
            static constexpr std::string_view kPath[] = {"oskel", "targetdatas", "item"};
            const bool onPath = localName == kPath[depth] && (depth == 0 || stack_.back());
            if (onPath) {
                shape = depth == 2 ? &ItemShape() : &kPathMarker;
                if (depth == 2) {
                    texts_ = ItemTexts{};
                }
            }
        } else if (const Shape* parent = stack_.back()) {
            for (const Shape& child : parent->children) {
                if (child.name == localName) {
                    shape = Enter(child);
                    break;
                }
            }
        }
        stack_.push_back(shape);
        return true;
    }

    bool EndElement() override {
        if (stack_.empty()) {
            return true;
        }
        const Shape* shape = stack_.back();
        const std::size_t depth = stack_.size() - 1;
        stack_.pop_back();
        if (capturing_ && depth == captureDepth_) {
            capturing_ = false;
        }
        if (shape == nullptr) {
            return true;
        }
        if (depth == 2) {
            if (TargetItemRef item = MakeItem(texts_, offset_)) {
                items_.push_back(std::move(item));
            }
        }
        return true;
    }

    bool Characters(std::string_view utf8) override {
        if (!capturing_) {
            return true;
        }
        std::optional<std::string>& text = texts_.fields[captureField_];
        if (text->size() + utf8.size() > kMaxTextBytes) {
            return false;
        }
        text->append(utf8);
        return true;
    }

    std::u16string StopReason() const override { return u"a text of more than 10000000 bytes"; }

  private:
    // The shape entered for `child`, or null when this instance is passed over.
    const Shape* Enter(const Shape& child) {
        if (child.field >= 0) {
            std::optional<std::string>& text = texts_.fields[child.field];
            if (text) {
                return nullptr;  // a later instance of the field
            }
            text.emplace();
            capturing_ = true;
            captureField_ = child.field;
            captureDepth_ = stack_.size();
            return &child;
        }
        if (child.scope != kNoScope) {
            if (texts_.present[child.scope]) {
                return nullptr;
            }
            texts_.present[child.scope] = true;
        }
        return &child;
    }

    // Marks "oskel" and "targetdatas" on the path to the items.
    static inline const Shape kPathMarker{};

    std::int32_t offset_;
    std::vector<const Shape*> stack_;  // per open element: its shape, or null when passed over
    ItemTexts texts_;
    bool capturing_ = false;
    int captureField_ = 0;
    std::size_t captureDepth_ = 0;
    std::vector<TargetItemRef> items_;
};

template <typename Read>
DataFileReadResult ReadWith(std::int32_t utcOffsetSeconds, Read read) {
    DataFileReadResult result;
    try {
        ItemsHandler handler(utcOffsetSeconds);
        xml::ParseError error;
        if (!read(handler, error)) {
            result.reason = text::WideToAnsi(error.reason);
            return result;
        }
        result.items = handler.TakeItems();
        result.ok = true;
    } catch (const std::exception&) {
        // Out of memory on a hostile file: a failed load, never a crash.
        result.items.clear();
    }
    return result;
}

}  // namespace

DataFileReadResult ReadTargetData(const std::filesystem::path& path,
                                  std::int32_t utcOffsetSeconds) {
    return ReadWith(utcOffsetSeconds, [&](xml::StreamHandler& handler, xml::ParseError& error) {
        return xml::ReadStream(path, handler, error);
    });
}

DataFileReadResult ParseTargetData(std::string_view bytes, std::int32_t utcOffsetSeconds) {
    return ReadWith(utcOffsetSeconds, [&](xml::StreamHandler& handler, xml::ParseError& error) {
        return xml::ReadStreamBytes(bytes, handler, error);
    });
}

}  // namespace kavo::engine
