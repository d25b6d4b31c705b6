#include "core/language.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using vesk::language::nav_language_for;
using vesk::language::to_lower;

TEST(Language, ChosenForLocale) {
    const struct {
        std::string_view locale;
        std::string_view language;
    } cases[] = {
        // Plain languages and their regions.
        {"en", "en-US"}, {"en-GB", "en-US"}, {"de_AT", "de-DE"}, {"DE", "de-DE"}, {"es-MX", "es-ES"},
        {"fr_CA", "fr-FR"}, {"it", "it-IT"}, {"nl-BE", "nl-NL"}, {"pt-BR", "pt-PT"}, {"hu", "hu-HU"},
        {"pl-PL", "pl-PL"}, {"sk", "sk-SK"}, {"cs_CZ", "cs-CZ"},
        // Chinese: traditional script or a traditional region anywhere after the language.
        {"zh", "zh-CN"}, {"zh-Hans-CN", "zh-CN"}, {"zh-CN", "zh-CN"}, {"zh-Hant", "zh-TW"},
        {"zh_HK", "zh-TW"}, {"zh-MO", "zh-TW"}, {"ZH-tw", "zh-TW"}, {"zh-Hant-HK", "zh-TW"},
        {"zh-Hans-TW", "zh-TW"}, {"zh--hant", "zh-TW"}, {"tw", "en-US"}, {"en-Hant", "en-US"},
        // Serbian in any script or region.
        {"sr", "sr-Latn"}, {"sr-Cyrl-RS", "sr-Latn"}, {"SR_latn", "sr-Latn"},
        // Not in the table, or nothing there.
        {"ja-JP", "en-US"}, {"", "en-US"}, {"-", "en-US"}, {"_-_", "en-US"}, {"C", "en-US"},
        {"deu", "en-US"}, {"d", "en-US"},
        // Empty subtags are dropped, so leading separators do not matter.
        {"__de", "de-DE"}, {"-fr--", "fr-FR"},
        // Only "-" and "_" separate: lists, white space and dots stay inside the first subtag.
        {"fr-FR,de-DE", "fr-FR"}, {"de,fr", "en-US"}, {" de", "en-US"}, {"de ", "en-US"},
        {"de.UTF-8", "en-US"}, {"de_DE.UTF-8", "de-DE"}, {"de@euro", "en-US"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string_view(nav_language_for(c.locale)), c.language) << '"' << c.locale << '"';
    }
}

TEST(Language, UnicodeLowerCasingOfSubtags) {
    const struct {
        std::string_view locale;
        std::string_view language;
    } cases[] = {
        // KELVIN SIGN lower-cases to ASCII "k".
        {"S\u212A", "sk-SK"},
        {"s\u212A-SK", "sk-SK"},
        // LATIN CAPITAL LETTER I WITH DOT ABOVE becomes "i" plus a combining dot, never plain "i".
        {"\u0130T", "en-US"},
        {"zh-HAN\u0162", "zh-CN"},
        // Fullwidth letters lower-case to fullwidth letters, not to ASCII.
        {"\uFF24\uFF25", "en-US"},
        // Malformed UTF-8 never matches and never breaks the split.
        {"\xFF", "en-US"},
        {"de\xC3", "en-US"},
        {"de-\xE2\x82", "de-DE"},
        {"\xF0\x9F\x98\x80-de", "en-US"},
        {"zh-\xC0\xB4w", "zh-CN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string_view(nav_language_for(c.locale)), c.language) << c.locale;
    }
}

TEST(Language, ToLower) {
    const struct {
        std::string_view text;
        std::string_view lower;
    } cases[] = {
        {"", ""},
        {"ABC xyz-_09", "abc xyz-_09"},
        {"\u00C0\u00D6\u00D8\u00DE\u00D7\u00DF", "\u00E0\u00F6\u00F8\u00FE\u00D7\u00DF"},  // × and ß unchanged
        {"\u0100\u0101\u0178\u0181\u01C5", "\u0101\u0101\u00FF\u0253\u01C6"},             // Latin Extended
        {"\u1E9E", "\u00DF"},                                                              // capital sharp s
        {"\u0130", "i\u0307"},                                                             // I with dot above
        {"\u212A\u212B\u2126", "k\u00E5\u03C9"},                                           // Kelvin, Angstrom, Ohm
        {"\u0391\u03A3\u03A9\u0386", "\u03B1\u03C3\u03C9\u03AC"},                          // Greek
        {"\u041F\u0420\u0418\u0412\u0415\u0422\u0401\u0400", "\u043F\u0440\u0438\u0432\u0435\u0442\u0451\u0450"},
        {"\u0531\u0556", "\u0561\u0586"},                                                  // Armenian
        {"\u10A0\u10C5", "\u2D00\u2D25"},                                                  // Georgian
        {"\u24B6", "\u24D0"},                                                              // circled A
        {"\uFF21\uFF3A", "\uFF41\uFF5A"},                                                  // fullwidth
        {"\U00010400", "\U00010428"},                                                      // Deseret (4 bytes)
        {"\u4E2D\u6587", "\u4E2D\u6587"},                                                  // uncased
        // Malformed bytes pass through one by one and do not swallow what follows.
        {"A\xFF" "B", "a\xFF" "b"},
        {"\xC3" "A", "\xC3" "a"},
        {"\xE2\x82" "A", "\xE2\x82" "a"},
        {"\xED\xA0\x80" "A", "\xED\xA0\x80" "a"},  // encoded surrogate
        {"\xC1\x81", "\xC1\x81"},                  // overlong "A"
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // beyond U+10FFFF
        {"\xC3\x80", "\xC3\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    }
}
