// Percent-encoding of the request body. The output may hold only the unreserved characters and
// %XX triples with upper-case digits, may encode only what must be, and decodes to the input.

#include "board/board_api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

bool IsUnreserved(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != '\0' && std::strchr("!'()*-.=_~", c) != nullptr);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;   // lower case is not what the boards are sent
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string encoded = UrlEncode(input);

    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c != '%') {
            FUZZ_CHECK(IsUnreserved(c));
            decoded += c;
            continue;
        }
        FUZZ_CHECK(i + 2 < encoded.size());
        const int high = HexDigit(encoded[i + 1]);
        const int low = HexDigit(encoded[i + 2]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        const char byte = static_cast<char>(high * 16 + low);
        FUZZ_CHECK(!IsUnreserved(byte));
        decoded += byte;
        i += 2;
    }
    FUZZ_CHECK(decoded == input);
    return 0;
}
