#include "common/JapaneseConverter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/AnsiText.h"

namespace kavo::common {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kSo = 0x0E;
constexpr unsigned char kSi = 0x0F;
// How far the recognition looks ahead for a byte that tells Shift_JIS from EUC-JP.
constexpr std::size_t kLookAhead = 64;

enum class Decoder { EucJp, ShiftJis };

// How the Shift_JIS writer treats a byte of input already recognised as Shift_JIS (outside
// escape modes and the kana shift), for copying runs unchanged:
//   Single: comes out as it is (ASCII other than ESC, SO, SI; half-width katakana 0xA0-0xDF);
//   Lead:   0x81-0x9F and 0xE0-0xEF, whose pairs with a trail 0x40-0x7E or 0x80-0xFC
//           (IsRoundTripTrail) are characters the writer maps back to the same two bytes;
//   Other:  everything else (ESC, SO, SI, 0x80, 0xF0-0xFF).
enum class SjisClass : unsigned char { Single, Lead, Other };

constexpr std::array<SjisClass, 256> MakeSjisClass() {
    std::array<SjisClass, 256> table{};
    for (int b = 0; b < 256; ++b) {
        SjisClass c = SjisClass::Other;
        if ((b < 0x80 && b != kEsc && b != kSo && b != kSi) || (b >= 0xA0 && b <= 0xDF)) {
            c = SjisClass::Single;
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
            c = SjisClass::Lead;
        }
        table[static_cast<std::size_t>(b)] = c;
    }
    return table;
}
constexpr std::array<SjisClass, 256> kSjisClass = MakeSjisClass();

constexpr bool IsRoundTripTrail(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Of the next kScanBlock bytes, where the first that is 0x80 or above, ESC, SO or SI is: its
// index, or kScanBlock when there is none.
#if defined(__SSE2__)
constexpr std::size_t kScanBlock = 16;
inline unsigned FirstSpecialByte(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto is = [&v](unsigned char b) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))));
    };
    const unsigned special =
        static_cast<unsigned>(_mm_movemask_epi8(v) | is(kEsc) | is(kSo) | is(kSi));
    return special == 0 ? 16u : static_cast<unsigned>(std::countr_zero(special));
}
#else
constexpr std::size_t kScanBlock = 8;
inline unsigned FirstSpecialByte(const unsigned char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    // Assembled with the first byte lowest, so that the lowest flagged byte is the first: the
    // zero-byte test may also flag bytes above a true hit, never below one.
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) {
        v = v << 8 | p[k];
    }
    const auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    const std::uint64_t special = (v & kHighs) | zeroBytes(v ^ (kOnes * kEsc)) |
                                  zeroBytes(v ^ (kOnes * kSo)) | zeroBytes(v ^ (kOnes * kSi));
    return special == 0 ? 8u : static_cast<unsigned>(std::countr_zero(special)) / 8;
}
#endif

enum class Mode { Ascii, DoubleByte, Katakana };

// One conversion: reads the input once, byte by byte, and writes units straight into the output
// buffer. The writer is a template parameter so that the inner loop has no writer switch.
template <JapaneseOutput W>
class Run {
  public:
    // Output into `output`, which grows as needed.
    Run(std::string_view input, std::string& output)
        : in_(reinterpret_cast<const unsigned char*>(input.data())),
          n_(input.size()),
          out_(output) {
        out_.resize(n_ + n_ / 4 + 64);
        o_ = out_.data();
        end_ = o_ + out_.size();
    }
    // Output handed to `sink` in pieces; `buffer` is the fixed room the pieces are assembled in.
    Run(std::string_view input, std::string& buffer, const JapaneseSink& sink)
        : in_(reinterpret_cast<const unsigned char*>(input.data())),
          n_(input.size()),
          out_(buffer),
          sink_(&sink) {
        out_.resize(kSinkBuffer);
        o_ = out_.data();
        end_ = o_ + out_.size();
    }

    void Execute() {
        std::size_t i = 0;
        while (i < n_) {
            Room(16);
            const unsigned char b = in_[i];
            if (b < 0x80) {
                if (b == kEsc) {
                    if (!Escape(i)) {
                        break;
                    }
                } else if (b == kSo || b == kSi) {
                    kanaShift_ = b == kSo;
                    ++i;
                } else if (!kanaShift_ && escapeMode_ != Mode::DoubleByte) {
                    i = CopyPlain(i);
                } else if (b < 0x21 || b == 0x7F) {
                    Single(b);
                    ++i;
                } else if (kanaShift_) {
                    if (b <= 0x5F) {
                        Katakana(b);
                    }
                    ++i;
                } else {  // the double-byte mode of ISO-2022-JP
                    if (i + 1 >= n_) {
                        break;
                    }
                    const unsigned char trail = in_[i + 1];
                    i += 2;
                    if (trail > 0x20 && trail != 0x7F) {
                        DoubleByte(b, trail);
                    }
                }
                continue;
            }
            if constexpr (W == JapaneseOutput::ShiftJis) {
                if (decided_ && decoder_ == Decoder::ShiftJis && escapeMode_ == Mode::Ascii &&
                    !kanaShift_) {
                    const std::size_t j = ShiftJisRun(i);
                    if (j > i) {
                        Emit(in_ + i, j - i);
                        i = j;
                        continue;
                    }
                }
            }
            if (!HighByte(i)) {
                break;
            }
        }
        Finish();
        if (sink_) {
            Flush();
            return;
        }
        out_.resize(static_cast<std::size_t>(o_ - out_.data()));
    }

  private:
    // Pieces handed to a sink are assembled in this much room; longer runs that come out as
    // they came in go to the sink straight from the input.
    static constexpr std::size_t kSinkBuffer = 16 * 1024;

    void Flush() {
        if (o_ > out_.data()) {
            (*sink_)(std::string_view(out_.data(), static_cast<std::size_t>(o_ - out_.data())));
            o_ = out_.data();
        }
    }

    // Makes room for `count` more output bytes.
    void Room(std::size_t count) {
        if (static_cast<std::size_t>(end_ - o_) >= count) {
            return;
        }
        if (sink_) {
            Flush();
            if (static_cast<std::size_t>(end_ - o_) >= count) {
                return;
            }
        }
        const std::size_t used = static_cast<std::size_t>(o_ - out_.data());
        out_.resize(std::max(out_.size() * 2, used + count + 64));
        o_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }

    // Input bytes that come out unchanged.
    void Emit(const unsigned char* bytes, std::size_t count) {
        if (sink_ && count >= kSinkBuffer / 4) {
            Flush();
            (*sink_)(std::string_view(reinterpret_cast<const char*>(bytes), count));
            return;
        }
        Room(count);
        std::memcpy(o_, bytes, count);
        o_ += count;
    }

    void Put(unsigned char byte) { *o_++ = static_cast<char>(byte); }
    void Put(unsigned char a, unsigned char b, unsigned char c) {
        o_[0] = static_cast<char>(a);
        o_[1] = static_cast<char>(b);
        o_[2] = static_cast<char>(c);
        o_ += 3;
    }

    // Outside the kana shift and the double-byte mode, every byte below 0x80 but ESC, SO and SI
    // comes out as it is, controls and spaces included; every writer needs at most a switch
    // back to ASCII first (ISO-2022-JP). Copies the run of such bytes starting at i, a block
    // at a time: markup and its line breaks are most of a page.
    std::size_t CopyPlain(std::size_t i) {
        std::size_t j = i;
        while (j + kScanBlock <= n_) {
            const unsigned plain = FirstSpecialByte(in_ + j);
            j += plain;
            if (plain < kScanBlock) {
                break;
            }
        }
        while (j < n_ && in_[j] < 0x80 && in_[j] != kEsc && in_[j] != kSo && in_[j] != kSi) {
            ++j;
        }
        SwitchTo(Mode::Ascii);
        Emit(in_ + i, j - i);
        return j;
    }

    void SwitchTo(Mode mode) {
        if constexpr (W == JapaneseOutput::Iso2022Jp) {
            if (outputMode_ != mode) {
                outputMode_ = mode;
                switch (mode) {
                    case Mode::Ascii:
                        Put(kEsc, '(', 'B');
                        break;
                    case Mode::DoubleByte:
                        Put(kEsc, '$', 'B');
                        break;
                    case Mode::Katakana:
                        Put(kEsc, '(', 'I');
                        break;
                }
            }
        }
    }

    void Single(unsigned char byte) {
        SwitchTo(Mode::Ascii);
        Put(byte);
    }

    // A half-width katakana given as its 7-bit value.
    void Katakana(unsigned char value) {
        if constexpr (W == JapaneseOutput::Iso2022Jp) {
            SwitchTo(Mode::Katakana);
            Put(value);
        } else if constexpr (W == JapaneseOutput::EucJp) {
            Put(0x8E);
            Put(value | 0x80);
        } else {
            Put(value | 0x80);
        }
    }

    // A JIS X 0208 character given as row and cell.
    void DoubleByte(unsigned row, unsigned cell) {
        SwitchTo(Mode::DoubleByte);
        const bool inRange = row >= 0x20 && row <= 0x7E && cell >= 0x20 && cell <= 0x7E;
        if (!inRange) {
            // A character the writer cannot hold: the input was probably read with the wrong
            // decoder, so the next high byte decides the encoding anew.
            if constexpr (W != JapaneseOutput::Iso2022Jp) {
                decided_ = false;
            }
            return;
        }
        if constexpr (W == JapaneseOutput::Iso2022Jp) {
            Put(static_cast<unsigned char>(row));
            Put(static_cast<unsigned char>(cell));
        } else if constexpr (W == JapaneseOutput::EucJp) {
            Put(static_cast<unsigned char>(row | 0x80));
            Put(static_cast<unsigned char>(cell | 0x80));
        } else {
            const unsigned lead = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
            const unsigned trail = cell + ((row & 1) ? (cell <= 0x5F ? 0x1F : 0x20) : 0x7E);
            Put(static_cast<unsigned char>(lead));
            Put(static_cast<unsigned char>(trail));
        }
    }

    // Shift_JIS read and written again: from i, the run of bytes that come out unchanged, so
    // that they can be copied at once. See kSjisClass for which bytes and pairs those are;
    // anything else ends the run and takes the byte-by-byte path.
    std::size_t ShiftJisRun(std::size_t i) const {
        std::size_t j = i;
        while (j < n_) {
            const unsigned char b = in_[j];
            if (b < 0x80 && j + kScanBlock <= n_) {
                // Text between the characters: a block at a time up to the next one.
                const unsigned plain = FirstSpecialByte(in_ + j);
                if (plain > 0) {
                    j += plain;
                    continue;
                }
            }
            const SjisClass c = kSjisClass[b];
            if (c == SjisClass::Single) {
                ++j;
            } else if (c == SjisClass::Lead && j + 1 < n_ && IsRoundTripTrail(in_[j + 1])) {
                j += 2;
            } else {
                break;
            }
        }
        return j;
    }

    // A pair of high bytes (trail >= 0x40) read with the decoder in force.
    void DecodePair(unsigned lead, unsigned trail) {
        if (decoder_ == Decoder::EucJp) {
            DoubleByte(lead & 0x7F, trail & 0x7F);
            return;
        }
        unsigned row = lead < 0xA0 ? 2 * lead - 0xE1 : 2 * lead - 0x161;
        unsigned cell;
        if (trail > 0x9E) {
            ++row;
            cell = trail - 0x7E;
        } else {
            cell = trail < 0x80 ? trail - 0x1F : trail - 0x20;
        }
        DoubleByte(row, cell);
    }

    // A lead byte at i and its trail. False when the input ends before the trail.
    bool LeadAndTrail(std::size_t& i) {
        if (i + 1 >= n_) {
            return false;
        }
        const unsigned char lead = in_[i];
        const unsigned char trail = in_[i + 1];
        i += 2;
        if (trail >= 0x40) {
            DecodePair(lead, trail);
        }
        return true;
    }

    // A byte 0x80 or above at i. False when the input ends in the middle of a character.
    bool HighByte(std::size_t& i) {
        const unsigned char b = in_[i];
        if (!decided_ && i >= undecidedSpanEnd_) {
            if (b <= 0x9F) {
                decided_ = true;
                decoder_ = Decoder::ShiftJis;
                return LeadAndTrail(i);
            }
            if (b <= 0xDF) {
                decided_ = true;
                decoder_ = Decoder::EucJp;
                return LeadAndTrail(i);
            }
            if (i + 1 >= n_) {
                return false;
            }
            const unsigned char trail = in_[i + 1];
            if (trail < 0x40) {
                i += 2;
                return true;
            }
            if (trail <= 0xA0) {
                decided_ = true;
                decoder_ = Decoder::ShiftJis;
            } else {
                LookAhead(i + 2);
            }
            return LeadAndTrail(i);
        }
        if (decoder_ == Decoder::EucJp) {
            if (b == 0x8E) {  // SS2: a half-width katakana follows
                if (i + 1 >= n_) {
                    return false;
                }
                const unsigned char kana = in_[i + 1];
                i += 2;
                if (kana >= 0xA0 && kana <= 0xDF) {
                    Katakana(kana & 0x7F);
                }
                return true;
            }
            if (b <= 0x9F) {
                decoder_ = Decoder::ShiftJis;
            }
            return LeadAndTrail(i);
        }
        if (b >= 0xA0 && b <= 0xDF) {
            Katakana(b & 0x7F);
            ++i;
            return true;
        }
        return LeadAndTrail(i);
    }

    // After an undecided pair (lead 0xE0 or above, trail above 0xA0): reads on, pair by pair, up
    // to kLookAhead bytes, for a byte that tells Shift_JIS from EUC-JP. Without one, the pairs
    // read so far are decoded with the decoder in force and the input stays undecided.
    void LookAhead(std::size_t j) {
        const std::size_t limit = std::min(n_, j + kLookAhead);
        while (j < limit) {
            const unsigned char lead = in_[j];
            if (lead < 0x80) {  // single bytes between the pairs tell nothing
                ++j;
                continue;
            }
            if (lead <= 0x9F) {
                decoder_ = Decoder::ShiftJis;
                decided_ = true;
                return;
            }
            if (lead <= 0xDF) {
                decoder_ = Decoder::EucJp;
                decided_ = true;
                return;
            }
            if (j + 1 >= n_) {
                break;
            }
            const unsigned char trail = in_[j + 1];
            if (trail >= 0x40 && trail <= 0xA0) {
                decoder_ = Decoder::ShiftJis;
                decided_ = true;
                return;
            }
            j += 2;
        }
        undecidedSpanEnd_ = j;
    }

    // An escape sequence at i. False when the input ends inside it.
    bool Escape(std::size_t& i) {
        const std::size_t left = n_ - i;
        if (left < 2) {
            return false;
        }
        const unsigned char c = in_[i + 1];
        if (c == '$') {
            if (left < 3) {
                return false;
            }
            const unsigned char d = in_[i + 2];
            if (d == '@' || d == 'B') {
                EnterMode(Mode::DoubleByte, false);
                i += 3;
                return true;
            }
            if (d == '(') {
                if (left < 4) {
                    return false;
                }
                const unsigned char e = in_[i + 3];
                if (e == '@' || e == 'B') {
                    EnterMode(Mode::DoubleByte, false);
                } else {
                    CopyBytes(i, 4);
                }
                i += 4;
                return true;
            }
            CopyBytes(i, 3);
            i += 3;
            return true;
        }
        if (c == '(') {
            if (left < 3) {
                return false;
            }
            const unsigned char d = in_[i + 2];
            if (d == 'B' || d == 'H' || d == 'J') {
                EnterMode(Mode::Ascii, false);
            } else if (d == 'I') {
                EnterMode(Mode::Katakana, true);
            } else {
                CopyBytes(i, 3);
            }
            i += 3;
            return true;
        }
        CopyBytes(i, 2);
        i += 2;
        return true;
    }

    void EnterMode(Mode mode, bool kanaShift) {
        escapeMode_ = mode;
        kanaShift_ = kanaShift;
    }

    void CopyBytes(std::size_t i, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            Single(in_[i + k]);
        }
    }

    void Finish() {
        Room(4);
        SwitchTo(Mode::Ascii);
    }

    const unsigned char* in_;
    std::size_t n_;
    std::string& out_;
    const JapaneseSink* sink_ = nullptr;
    char* o_;
    char* end_;

    bool decided_ = false;
    Decoder decoder_ = Decoder::EucJp;
    Mode escapeMode_ = Mode::Ascii;
    bool kanaShift_ = false;
    Mode outputMode_ = Mode::Ascii;
    // Bytes before this position were looked ahead at without a decision; their pairs are read
    // with the decoder in force.
    std::size_t undecidedSpanEnd_ = 0;
};

}  // namespace

namespace {

template <typename... Args>
void RunFor(JapaneseOutput selector, std::string_view input, Args&&... args) {
    switch (selector) {
        case JapaneseOutput::Iso2022Jp:
            Run<JapaneseOutput::Iso2022Jp>(input, args...).Execute();
            break;
        case JapaneseOutput::EucJp:
            Run<JapaneseOutput::EucJp>(input, args...).Execute();
            break;
        default:
            Run<JapaneseOutput::ShiftJis>(input, args...).Execute();
            break;
    }
}

}  // namespace

void JapaneseConverter::Convert(std::string_view input, JapaneseOutput selector,
                                std::string& output) {
    const char* room = output.data();
    const bool overlaps =
        input.data() < room + output.capacity() && room < input.data() + input.size();
    if (overlaps) {
        std::string result;
        RunFor(selector, input, result);
        output = std::move(result);
        return;
    }
    // Written straight into `output`: a caller that converts page after page into one string
    // reuses its room instead of allocating it anew each time.
    RunFor(selector, input, output);
}

void JapaneseConverter::Convert(std::string_view input, JapaneseOutput selector,
                                const JapaneseSink& sink) {
    std::string buffer;
    RunFor(selector, input, buffer, sink);
}

std::string JapaneseConverter::Convert(std::string_view input, JapaneseOutput selector) {
    std::string output;
    Convert(input, selector, output);
    return output;
}

std::string ConvertJapanese(std::string_view input, JapaneseOutput selector) {
    return JapaneseConverter().Convert(input, selector);
}

std::string ToUtf8(std::string_view cp932) {
    return text::ToUtf8(cp932);
}

std::string FromUtf8(std::string_view utf8) {
    return text::FromUtf8(utf8);
}

}  // namespace kavo::common
