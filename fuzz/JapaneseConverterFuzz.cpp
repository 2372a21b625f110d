// Every input, in each output encoding, must convert without a memory error and give output of
// bounded size; a second conversion of the Shift_JIS result must not fail either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/JapaneseConverter.h"
#include "platform/com/IgnoreFailure.h"

using kavo::common::JapaneseConverter;
using kavo::common::JapaneseOutput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    JapaneseConverter converter;
    for (JapaneseOutput selector :
         {JapaneseOutput::Iso2022Jp, JapaneseOutput::EucJp, JapaneseOutput::ShiftJis}) {
        const std::string output = converter.Convert(input, selector);
        // Each input byte gives at most four output bytes, plus the final return to ASCII.
        if (output.size() > 4 * size + 3) {
            std::abort();
        }
        if (selector == JapaneseOutput::ShiftJis) {
            kavo::IgnoreFailure(
                converter.Convert(output, JapaneseOutput::Iso2022Jp),
                "any text will do; converting the converter's own output must not crash");
        }
    }
    return 0;
}
