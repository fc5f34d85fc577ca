// A language resource library for the tests: a string table (the format of
// langmon/string-resource.h) with its own texts for three error codes.
#include <cstdint>

namespace {
// id, length, text; the lengths are counted in UTF-16 units.
__attribute__((used)) const char16_t kStringTable[] =
    u"ORVENA-STRINGTABLE\0"
    u"\x000d" u"\x000e" u"RUBAN TERMINE!"
    u"\x0035" u"\x0012" u"CARTE BLOQUEE (53)"
    u"\x0069" u"\x000c" u"IMPRIMANTE 0"
    u"\xffff";
}  // namespace

extern "C" __attribute__((visibility("default"))) const char16_t* orvena_test_string_table() { return kStringTable; }
