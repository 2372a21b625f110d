/*
 * Builds the CP932 tables by putting single bytes, byte pairs and BMP characters through iconv one
 * at a time. The two directions are filled by separate converters, and the UTF-8 forms are then
 * derived from the finished to-wide tables. The first call of Cp932() does all this work; later
 * calls return the same table.
 */
#include "platform/text/CodePageTables.h"

#include <iconv.h>

#include <memory>

#include "platform/text/MbcsString.h"

namespace kavo::text::detail {
namespace {

// Owns one iconv descriptor, hence no copying: a second owner would close it again. Check ok()
// before Run().
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `length` bytes completely; returns the number of output bytes, or -1.
    int Run(const char* input, size_t length, char* output, size_t capacity) {
        // Returns the descriptor to its initial state, so a failed conversion cannot affect the
        // next one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input);
        char* out = output;
        size_t inLeft = length;
        size_t outLeft = capacity;
        if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
            return -1;
        }
        return static_cast<int>(out - output);
    }

  private:
    iconv_t cd_;
};

bool IsTrailByte(unsigned trail) {
    return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
}

void FillToWide(Cp932Table& table) {
    for (unsigned b = 0; b < 0x80; ++b) {
        table.single[b] = static_cast<char16_t>(b);
    }
    for (unsigned b = 0x80; b < 0x100; ++b) {
        // Lead bytes keep this mark, because the loop below skips them.
        table.single[b] = Cp932Table::kNotSingle;
    }
    Iconv toWide("UTF-16LE", "CP932");
    if (!toWide.ok()) {
        return;
    }
    char out[8];
    for (unsigned b = 0; b < 0x100; ++b) {
        if (IsLeadByte(static_cast<unsigned char>(b))) {
            continue;
        }
        const char in = static_cast<char>(b);
        // Two output bytes are exactly one UTF-16 unit, low byte first: 0xB1 gives 71 FF, stored
        // as 0xFF71. On any other result the entry keeps its earlier value.
        if (toWide.Run(&in, 1, out, sizeof out) == 2) {
            table.single[b] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                    static_cast<unsigned char>(out[1]) << 8);
        }
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(static_cast<unsigned char>(lead))) {
            continue;
        }
        for (unsigned trail = 0; trail < 0x100; ++trail) {
            if (!IsTrailByte(trail)) {
                continue;
            }
            const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            if (toWide.Run(in, 2, out, sizeof out) == 2) {
                table.pairs[LeadIndex(static_cast<unsigned char>(lead))][trail] =
                    static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                          static_cast<unsigned char>(out[1]) << 8);
            }
        }
    }
}

void FillFromWide(Cp932Table& table) {
    for (auto& v : table.fromWide) {
        // Zero cannot mean "no form" here, since it is the form of U+0000.
        v = Cp932Table::kUnmapped;
    }
    for (unsigned c = 0; c < 0x80; ++c) {
        table.fromWide[c] = static_cast<std::uint16_t>(c);
    }
    Iconv fromWide("CP932", "UTF-16LE");
    if (!fromWide.ok()) {
        return;
    }
    char out[8];
    for (unsigned c = 0x80; c < 0x10000; ++c) {
        // A lone surrogate is no character, so its entry stays kUnmapped.
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        const int n = fromWide.Run(in, 2, out, sizeof out);
        if (n == 1) {
            table.fromWide[c] = static_cast<unsigned char>(out[0]);
        } else if (n == 2) {
            // The lead byte comes out first and goes into the high half: U+3042 gives 82 A0,
            // stored as 0x82A0.
            table.fromWide[c] = static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) << 8 |
                                                           static_cast<unsigned char>(out[1]));
        }
    }
}

// Packs the bytes in output order from the lowest up, with the count on top: U+3042 is E3 81 82,
// packed as 0x038281E3. The count makes even U+0000 nonzero, which leaves 0 free for "undefined".
std::uint32_t Utf8Form(char16_t c) {
    if (c < 0x80) {
        return 1u << 24 | c;
    }
    if (c < 0x800) {
        return 2u << 24 | (0x80u | (c & 0x3F)) << 8 | (0xC0u | (c >> 6));
    }
    return 3u << 24 | (0x80u | (c & 0x3F)) << 16 | (0x80u | ((c >> 6) & 0x3F)) << 8 |
           (0xE0u | (c >> 12));
}

void FillUtf8(Cp932Table& table) {
    for (unsigned b = 0; b < 0x100; ++b) {
        const char16_t c = table.single[b];
        table.utf8Single[b] = c == Cp932Table::kNotSingle ? 0 : Utf8Form(c);
    }
    for (int lead = 0; lead < 60; ++lead) {
        for (unsigned trail = 0; trail < 0x100; ++trail) {
            const char16_t c = table.pairs[lead][trail];
            table.utf8Pairs[lead][trail] = c == 0 ? 0 : Utf8Form(c);
        }
    }
}

const Cp932Table* Build() {
    auto table = std::make_unique<Cp932Table>();  // value-initialised: every pair undefined
    FillToWide(*table);
    FillFromWide(*table);
    // Must follow FillToWide, whose `single` and `pairs` it reads.
    FillUtf8(*table);
    return table.release();
}

}  // namespace

const Cp932Table& Cp932() {
    // The table is never deleted, so the reference stays valid even during static destruction.
    static const Cp932Table* const table = Build();
    return *table;
}

}  // namespace kavo::text::detail
